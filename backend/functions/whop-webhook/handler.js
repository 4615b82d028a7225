// The payment notice. Reached without a member's token (config.json: verify_jwt false), so
// the notice itself must prove where it came from: a Standard Webhooks signature over
// "<webhook-id>.<webhook-timestamp>.<body>" with WHOP_WEBHOOK_SECRET, a timestamp within
// five minutes. payment.succeeded credits the pack of the recorded checkout, once per
// payment id; the notice's own amount is never read. Web-standard only (see index.ts).

const toleranceSeconds = 5 * 60;
const maxBodyBytes = 1024 * 1024;

function answer(status, body) {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

function readEnv(name) {
  const deno = globalThis.Deno;
  if (deno?.env?.get) return deno.env.get(name) ?? '';
  return globalThis.process?.env?.[name] ?? '';
}

function base64ToBytes(text) {
  try {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  } catch {
    return null;
  }
}

function bytesToBase64(bytes) {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

// A "whsec_" secret carries its key in base64; any other text is the key itself.
export function secretKeyBytes(secret) {
  const text = String(secret || '');
  if (text.startsWith('whsec_')) return base64ToBytes(text.slice('whsec_'.length));
  return new TextEncoder().encode(text);
}

function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i += 1) diff |= a[i] ^ b[i];
  return diff === 0;
}

export async function signatureOf(secret, id, timestamp, body) {
  const key = await crypto.subtle.importKey('raw', secretKeyBytes(secret), { name: 'HMAC', hash: 'SHA-256' }, false, ['sign']);
  const mac = await crypto.subtle.sign('HMAC', key, new TextEncoder().encode(`${id}.${timestamp}.${body}`));
  return bytesToBase64(new Uint8Array(mac));
}

// True when one "v1,<base64>" entry of the signature header matches.
export async function verifySignature({ secret, id, timestamp, signatures, body, nowSeconds }) {
  if (!id || !/^\d{1,12}$/.test(timestamp || '')) return false;
  if (Math.abs(nowSeconds - Number(timestamp)) > toleranceSeconds) return false;
  const expected = base64ToBytes(await signatureOf(secret, id, timestamp, body));
  let matched = false;
  for (const entry of String(signatures || '').split(' ')) {
    const [version, value] = entry.split(',', 2);
    if (version !== 'v1' || !value) continue;
    // Every entry is compared, so the time taken does not tell which matched.
    if (sameBytes(expected, base64ToBytes(value))) matched = true;
  }
  return matched;
}

function text(value) {
  return typeof value === 'string' ? value.trim() : '';
}

export function createHandler({
  env = readEnv,
  fetch: fetchImpl = (...args) => globalThis.fetch(...args),
  now = () => Date.now(),
} = {}) {
  return async function handle(request) {
    if (request.method !== 'POST') return answer(405, { error: 'method_not_allowed' });
    const secret = String(env('WHOP_WEBHOOK_SECRET') || '').trim();
    const projectUrl = String(env('SUPABASE_URL') || '').trim().replace(/\/+$/, '');
    const serviceKey = String(env('SUPABASE_SERVICE_ROLE_KEY') || '').trim();
    if (!secret || !projectUrl || !serviceKey || !secretKeyBytes(secret)?.length) {
      return answer(500, { error: 'server_misconfigured' });
    }

    const raw = await request.text();
    if (new TextEncoder().encode(raw).length > maxBodyBytes) return answer(413, { error: 'too_large' });
    const verified = await verifySignature({
      secret,
      id: request.headers.get('webhook-id') || '',
      timestamp: request.headers.get('webhook-timestamp') || '',
      signatures: request.headers.get('webhook-signature') || '',
      body: raw,
      nowSeconds: Math.floor(now() / 1000),
    });
    if (!verified) return answer(401, { error: 'invalid_signature' });

    let notice;
    try {
      notice = JSON.parse(raw);
    } catch {
      return answer(400, { error: 'invalid_body' });
    }
    const type = text(notice?.type);
    if (type !== 'payment.succeeded') return answer(200, { ok: true, ignored: true });
    const data = notice?.data && typeof notice.data === 'object' ? notice.data : {};
    const paymentId = text(data.id);
    if (!paymentId) return answer(400, { error: 'missing_payment_id' });
    const metadata = data.metadata && typeof data.metadata === 'object' ? data.metadata : {};

    let response;
    try {
      response = await fetchImpl(`${projectUrl}/rest/v1/rpc/credit_zorva_purchase`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${serviceKey}`, apikey: serviceKey, 'Content-Type': 'application/json' },
        body: JSON.stringify({
          p_payment_id: paymentId,
          p_checkout_session_id: text(metadata.zorva_checkout_session_id),
          p_provider_checkout_id: text(data.checkout_configuration_id) || text(data.checkout_id),
          p_payload: notice,
        }),
      });
    } catch {
      response = null;
    }
    // A failure answers non-2xx so that the provider sends the notice again.
    if (!response?.ok) return answer(500, { error: 'credit_failed' });
    const result = await response.json().catch(() => null);
    return answer(200, { ok: true, status: text(result?.status) });
  };
}

export default createHandler();
