// A loopback payment provider for the checkout functions, no dependencies:
//   POST /api/v1/checkout_configurations  (bearer WHOP_API_KEY) -> {id, purchase_url, plan_id, metadata}
//   GET  /checkout/<id>                    the purchase page, whose "Pay" posts to:
//   POST /checkout/<id>/pay                sends a signed payment.succeeded notice to WHOP_WEBHOOK_URL
//   POST /control/fail-next-creation       (bearer WHOP_API_KEY) the next creation answers 503
//   GET  /health
// Settings from the environment: WHOP_API_KEY, WHOP_WEBHOOK_SECRET, WHOP_WEBHOOK_URL,
// ZORVA_PAYMENT_PROVIDER_PORT (0 or unset: any free port). Prints its address, never a secret.
import crypto from 'node:crypto';
import http from 'node:http';

const apiKey = String(process.env.WHOP_API_KEY || '');
const webhookSecret = String(process.env.WHOP_WEBHOOK_SECRET || '');
const webhookUrl = String(process.env.WHOP_WEBHOOK_URL || '');
if (!apiKey || !webhookSecret || !webhookUrl) {
  process.stderr.write('payment provider: WHOP_API_KEY, WHOP_WEBHOOK_SECRET and WHOP_WEBHOOK_URL are required\n');
  process.exit(2);
}

const checkouts = new Map();
let failNextCreation = false;
let baseUrl = '';

function keyBytes(secret) {
  return secret.startsWith('whsec_') ? Buffer.from(secret.slice(6), 'base64') : Buffer.from(secret, 'utf8');
}

function sign(id, timestamp, body) {
  return crypto.createHmac('sha256', keyBytes(webhookSecret)).update(`${id}.${timestamp}.${body}`).digest('base64');
}

function authorised(req) {
  const token = /^Bearer\s+(\S+)$/i.exec(String(req.headers.authorization || ''))?.[1] || '';
  const a = Buffer.from(token);
  const b = Buffer.from(apiKey);
  return a.length === b.length && crypto.timingSafeEqual(a, b);
}

function readBody(req, limit = 64 * 1024) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) {
        reject(new Error('too large'));
        req.destroy();
      } else chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function sendJson(res, status, body) {
  const data = Buffer.from(JSON.stringify(body));
  res.writeHead(status, { 'content-type': 'application/json', 'content-length': data.length });
  res.end(data);
}

function sendHtml(res, status, html) {
  const data = Buffer.from(html);
  res.writeHead(status, { 'content-type': 'text/html; charset=utf-8', 'content-length': data.length });
  res.end(data);
}

const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

async function sendNotice(checkout) {
  const paymentId = `pay_${crypto.randomBytes(8).toString('hex')}`;
  const body = JSON.stringify({
    type: 'payment.succeeded',
    data: {
      id: paymentId,
      status: 'paid',
      plan_id: checkout.plan_id,
      checkout_configuration_id: checkout.id,
      metadata: checkout.metadata,
    },
  });
  const id = `msg_${crypto.randomBytes(8).toString('hex')}`;
  const timestamp = String(Math.floor(Date.now() / 1000));
  const response = await fetch(webhookUrl, {
    method: 'POST',
    headers: {
      'content-type': 'application/json',
      'webhook-id': id,
      'webhook-timestamp': timestamp,
      'webhook-signature': `v1,${sign(id, timestamp, body)}`,
    },
    body,
  });
  return { paymentId, webhookStatus: response.status };
}

async function route(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const path = url.pathname;
  if (req.method === 'GET' && path === '/health') return sendJson(res, 200, { ok: true });

  if (req.method === 'POST' && path === '/api/v1/checkout_configurations') {
    if (!authorised(req)) return sendJson(res, 401, { error: { message: 'invalid api key' } });
    if (failNextCreation) {
      failNextCreation = false;
      return sendJson(res, 503, { error: { message: 'creation failed on request' } });
    }
    let request;
    try {
      request = JSON.parse(await readBody(req));
    } catch {
      return sendJson(res, 400, { error: { message: 'invalid body' } });
    }
    if (typeof request?.plan_id !== 'string' || !request.plan_id.startsWith('plan_')) {
      return sendJson(res, 422, { error: { message: 'invalid plan' } });
    }
    const id = `ch_${crypto.randomBytes(8).toString('hex')}`;
    const checkout = { id, plan_id: request.plan_id, metadata: request.metadata ?? {}, purchase_url: `${baseUrl}/checkout/${id}` };
    checkouts.set(id, checkout);
    return sendJson(res, 200, checkout);
  }

  if (req.method === 'POST' && path === '/control/fail-next-creation') {
    if (!authorised(req)) return sendJson(res, 401, { error: { message: 'invalid api key' } });
    failNextCreation = true;
    return sendJson(res, 200, { ok: true });
  }

  const page = /^\/checkout\/([A-Za-z0-9_]+)(\/pay)?$/.exec(path);
  if (page) {
    const checkout = checkouts.get(page[1]);
    if (!checkout) return sendHtml(res, 404, '<!doctype html><title>Not found</title><p>No such checkout.</p>');
    if (req.method === 'GET' && !page[2]) {
      return sendHtml(res, 200, `<!doctype html><meta charset="utf-8"><title>Checkout</title>
<h1>Checkout</h1><p>Plan ${escapeHtml(checkout.plan_id)}</p>
<form method="post" action="/checkout/${escapeHtml(checkout.id)}/pay"><button type="submit">Pay</button></form>`);
    }
    if (req.method === 'POST' && page[2]) {
      let sent;
      try {
        sent = await sendNotice(checkout);
      } catch {
        sent = { paymentId: null, webhookStatus: 0 };
      }
      const ok = sent.webhookStatus >= 200 && sent.webhookStatus < 300;
      if (String(req.headers.accept || '').includes('application/json')) {
        return sendJson(res, ok ? 200 : 502, { payment_id: sent.paymentId, webhook_status: sent.webhookStatus });
      }
      return sendHtml(res, ok ? 200 : 502, `<!doctype html><meta charset="utf-8"><title>Checkout</title>
<p>${ok ? 'Payment complete. You can close this page.' : 'The payment notice was not accepted.'}</p>`);
    }
  }
  return sendJson(res, 404, { error: { message: 'not found' } });
}

const server = http.createServer((req, res) => {
  route(req, res).catch(() => {
    if (!res.headersSent) sendJson(res, 500, { error: { message: 'provider failed' } });
    else res.destroy();
  });
});
server.listen(Number(process.env.ZORVA_PAYMENT_PROVIDER_PORT || 0), '127.0.0.1', () => {
  baseUrl = `http://127.0.0.1:${server.address().port}`;
  process.stdout.write(`ZORVA_PAYMENT_PROVIDER_URL=${baseUrl}\n`);
});
for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => server.close(() => process.exit(0)));
