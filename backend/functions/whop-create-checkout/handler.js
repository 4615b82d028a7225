// Starts a store checkout for the signed-in member: {plan_id} -> {purchase_url, session_id}
// or a non-2xx {error: <code>}. The plan must be one of the server's WHOP_PLAN_<price>
// settings; the checkout is recorded with that price, which alone decides what a later
// payment credits. Web-standard only, so the same module runs in the local gateway and
// as a hosted server function (see index.ts).
import { bearerToken } from '../_shared/bearer.js';

const corsHeaders = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'authorization, x-client-info, apikey, content-type',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
};

export const STORE_PRICES = [10, 20, 50, 100, 250, 500, 1000, 2500];
const providerTimeoutMs = 15000;

function answer(status, body) {
  return new Response(JSON.stringify(body), {
    status,
    headers: { ...corsHeaders, 'Content-Type': 'application/json' },
  });
}

function readEnv(name) {
  const deno = globalThis.Deno;
  if (deno?.env?.get) return deno.env.get(name) ?? '';
  return globalThis.process?.env?.[name] ?? '';
}

async function bodyOf(response) {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

// The price whose WHOP_PLAN_<price> setting names this plan, or null.
export function priceOfPlan(env, planId) {
  for (const price of STORE_PRICES) {
    const configured = String(env(`WHOP_PLAN_${price}`) || '').trim();
    if (configured && configured === planId) return price;
  }
  return null;
}

export function createHandler({
  env = readEnv,
  fetch: fetchImpl = (...args) => globalThis.fetch(...args),
} = {}) {
  return async function handle(request) {
    if (request.method === 'OPTIONS') return new Response('ok', { headers: corsHeaders });
    if (request.method !== 'POST') return answer(405, { error: 'method_not_allowed' });

    const projectUrl = String(env('SUPABASE_URL') || '').trim().replace(/\/+$/, '');
    const anonKey = String(env('SUPABASE_ANON_KEY') || '').trim();
    const serviceKey = String(env('SUPABASE_SERVICE_ROLE_KEY') || '').trim();
    const apiUrl = String(env('WHOP_API_URL') || '').trim().replace(/\/+$/, '');
    const apiKey = String(env('WHOP_API_KEY') || '').trim();

    const token = bearerToken(request);
    if (!token) return answer(401, { error: 'not_authenticated' });
    const authorization = `Bearer ${token}`;
    if (!projectUrl || !anonKey || !serviceKey || !apiUrl || !apiKey) return answer(500, { error: 'server_misconfigured' });

    let account;
    try {
      const response = await fetchImpl(`${projectUrl}/auth/v1/user`, {
        headers: { Authorization: authorization, apikey: anonKey },
      });
      account = response.ok ? await bodyOf(response) : null;
    } catch {
      account = null;
    }
    if (!account || typeof account.id !== 'string' || !account.id) return answer(401, { error: 'not_authenticated' });

    const service = { Authorization: `Bearer ${serviceKey}`, apikey: serviceKey };
    let profiles;
    try {
      const query = new URLSearchParams({ select: 'id', auth_user_id: `eq.${account.id}`, limit: '1' });
      const response = await fetchImpl(`${projectUrl}/rest/v1/users?${query}`, { headers: service });
      profiles = response.ok ? await bodyOf(response) : null;
    } catch {
      profiles = null;
    }
    if (!Array.isArray(profiles)) return answer(500, { error: 'unknown_error' });
    if (profiles.length === 0) return answer(404, { error: 'no_zorva_profile' });
    const memberId = String(profiles[0].id);

    let body = null;
    try {
      body = await request.json();
    } catch {
      body = null;
    }
    const planId = typeof body?.plan_id === 'string' ? body.plan_id.trim() : '';
    const price = planId ? priceOfPlan(env, planId) : null;
    // A plan the server does not sell is refused as the provider would refuse it.
    if (price === null) return answer(400, { error: 'whop_api_error' });

    const rpc = async (name, args) => {
      try {
        const response = await fetchImpl(`${projectUrl}/rest/v1/rpc/${name}`, {
          method: 'POST',
          headers: { ...service, 'Content-Type': 'application/json' },
          body: JSON.stringify(args),
        });
        return response.ok ? { ok: true, body: await bodyOf(response) } : { ok: false };
      } catch {
        return { ok: false };
      }
    };

    // The member's open checkout of this plan is answered again; a start already under way, or one
    // past the member's rate, makes no provider call.
    const begun = await rpc('begin_zorva_checkout', { p_user_id: memberId, p_plan_id: planId });
    if (!begun.ok) return answer(500, { error: 'unknown_error' });
    const decision = begun.body || {};
    if (decision.status === 'open') return answer(200, { purchase_url: decision.purchase_url, session_id: decision.session_id });
    if (decision.status === 'pending') {
      return answer(429, { error: 'whop_api_error', message: 'A checkout of this pack is being started. Try again in a moment.' });
    }
    if (decision.status === 'limited') {
      return answer(429, { error: 'whop_api_error', message: 'Too many checkouts started. Try again later.' });
    }
    const sessionId = typeof decision.session_id === 'string' ? decision.session_id : '';
    if (decision.status !== 'start' || !sessionId) return answer(500, { error: 'unknown_error' });

    let created;
    try {
      const response = await fetchImpl(`${apiUrl}/checkout_configurations`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${apiKey}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({
          plan_id: planId,
          metadata: { zorva_user_id: memberId, zorva_checkout_session_id: sessionId },
        }),
        signal: AbortSignal.timeout(providerTimeoutMs),
      });
      created = response.ok ? await bodyOf(response) : null;
      if (!response.ok) {
        await rpc('end_zorva_checkout_start', { p_session_id: sessionId });
        return answer(502, { error: 'whop_api_error' });
      }
    } catch {
      await rpc('end_zorva_checkout_start', { p_session_id: sessionId });
      return answer(502, { error: 'whop_unreachable' });
    }
    const purchaseUrl = typeof created?.purchase_url === 'string' ? created.purchase_url.trim() : '';
    if (!/^https?:\/\//i.test(purchaseUrl)) {
      await rpc('end_zorva_checkout_start', { p_session_id: sessionId });
      return answer(502, { error: 'whop_api_error' });
    }
    const providerId = typeof created?.id === 'string' ? created.id.trim() : '';

    const recorded = await rpc('record_zorva_checkout', {
      p_session_id: sessionId,
      p_user_id: memberId,
      p_plan_id: planId,
      p_price: price,
      p_provider_checkout_id: providerId,
      p_purchase_url: purchaseUrl,
    });
    // Without the record a payment could not be credited: hand out no purchase page.
    if (!recorded.ok) return answer(500, { error: 'unknown_error' });
    return answer(200, { purchase_url: purchaseUrl, session_id: sessionId });
  };
}

export default createHandler();
