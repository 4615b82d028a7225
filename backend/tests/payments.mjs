// The store's two calls as the page and the payment provider make them: a checkout through the
// member's client, and a signed payment notice sent straight to the webhook function.
import crypto from 'node:crypto';
import { settings, withDatabase } from './helpers.mjs';

export const webhookUrl = `${settings.SUPABASE_URL}/functions/v1/whop-webhook`;
const secret = () => process.env.WHOP_WEBHOOK_SECRET;
export const plan = (price) => process.env[`WHOP_PLAN_${price}`];

export async function createCheckout(client, body) {
  const { data, error } = await client.functions.invoke('whop-create-checkout', { body });
  if (!error) return { status: 200, body: data };
  return { status: error.context.status, body: await error.context.json() };
}

export function signed(body, { id = `msg_${crypto.randomUUID()}`, timestamp = Math.floor(Date.now() / 1000), key = secret() } = {}) {
  const bytes = key.startsWith('whsec_') ? Buffer.from(key.slice(6), 'base64') : Buffer.from(key);
  const signature = crypto.createHmac('sha256', bytes).update(`${id}.${timestamp}.${body}`).digest('base64');
  return { 'webhook-id': id, 'webhook-timestamp': String(timestamp), 'webhook-signature': `v1,${signature}` };
}

// Sends a notice straight to the function, without key or token, as the provider does.
export async function notify(notice, options = {}, headers = signed(JSON.stringify(notice), options)) {
  const response = await fetch(webhookUrl, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...headers },
    body: JSON.stringify(notice),
  });
  return { status: response.status, body: await response.json().catch(() => null) };
}

export function paymentNotice({ paymentId = `pay_${crypto.randomUUID()}`, sessionId, extra = {} } = {}) {
  return {
    type: 'payment.succeeded',
    data: { id: paymentId, metadata: sessionId ? { zorva_checkout_session_id: sessionId } : {}, ...extra },
  };
}

export async function paymentRow(paymentId) {
  return withDatabase(async (db) => (await db.query(
    'select user_id, amount, status, checkout_session_id from private.payments where payment_id = $1', [paymentId],
  )).rows[0]);
}
