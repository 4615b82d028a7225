// The one step that changes a member's username: the profile name and the
// sign-in address (the synthetic address of the name) move together.
// {username_lower} -> {ok: true} or {error: <code>, message?}. Members cannot
// write the profile name themselves. The profile takes the name first (its
// unique key, and the refusal of a name another account's address holds, decide
// a race), and gets its old name back when the address cannot move, so no
// address ever holds a name that no profile shows.
// Web-standard only, so the same module runs in the local gateway and as a
// hosted server function (see index.ts).
import { bearerToken } from '../_shared/bearer.js';

const usernamePattern = /^[a-z0-9_]{3,20}$/;

const corsHeaders = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Headers': 'authorization, x-client-info, apikey, content-type',
  'Access-Control-Allow-Methods': 'POST, OPTIONS',
};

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

function isTakenMessage(text) {
  return /already|registered|exists|duplicate/i.test(String(text || ''));
}

async function bodyOf(response) {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

export function createHandler({ env = readEnv, fetch: fetchImpl = (...args) => globalThis.fetch(...args) } = {}) {
  return async function handle(request) {
    if (request.method === 'OPTIONS') return new Response('ok', { headers: corsHeaders });
    if (request.method !== 'POST') return answer(405, { error: 'method_not_allowed' });

    let body = null;
    try {
      body = await request.json();
    } catch {
      body = null;
    }
    const username = typeof body?.username_lower === 'string' ? body.username_lower.trim().toLowerCase() : '';
    if (!usernamePattern.test(username)) return answer(400, { error: 'invalid_username' });

    const projectUrl = String(env('SUPABASE_URL') || '').trim().replace(/\/+$/, '');
    const anonKey = String(env('SUPABASE_ANON_KEY') || '').trim();
    const serviceKey = String(env('SUPABASE_SERVICE_ROLE_KEY') || '').trim();
    const domain = String(env('AUTH_EMAIL_DOMAIN') || '').trim().toLowerCase();
    if (!projectUrl || !anonKey || !serviceKey || !domain) return answer(500, { error: 'server_misconfigured' });

    const token = bearerToken(request);
    if (!token) return answer(401, { error: 'not_authenticated' });
    const authorization = `Bearer ${token}`;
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
    const rest = `${projectUrl}/rest/v1/users`;
    let profiles;
    try {
      const query = new URLSearchParams({ select: 'id,username', auth_user_id: `eq.${account.id}`, limit: '1' });
      const response = await fetchImpl(`${rest}?${query}`, { headers: service });
      profiles = response.ok ? await bodyOf(response) : null;
    } catch {
      profiles = null;
    }
    if (!Array.isArray(profiles)) return answer(500, { error: 'profile_lookup_failed' });
    if (profiles.length === 0) return answer(404, { error: 'no_profile' });
    const profile = profiles[0];

    let holders;
    try {
      const query = new URLSearchParams({ select: 'id', username: `eq.${username}`, id: `neq.${profile.id}`, limit: '1' });
      const response = await fetchImpl(`${rest}?${query}`, { headers: service });
      holders = response.ok ? await bodyOf(response) : null;
    } catch {
      holders = null;
    }
    if (!Array.isArray(holders)) return answer(500, { error: 'profile_lookup_failed' });
    if (holders.length > 0) return answer(409, { error: 'username_taken' });

    const email = `${username}@${domain}`;
    const previous = typeof profile.username === 'string' ? profile.username : '';
    const nameProfile = async (name) => {
      const query = new URLSearchParams({ id: `eq.${profile.id}` });
      return fetchImpl(`${rest}?${query}`, {
        method: 'PATCH',
        headers: { ...service, 'Content-Type': 'application/json', Prefer: 'return=minimal' },
        // The display name is always the username's first 50 characters.
        body: JSON.stringify({ username: name, display_name: name.slice(0, 50), updated_at: new Date().toISOString() }),
      });
    };
    if (previous !== username) {
      let claimed;
      try {
        claimed = await nameProfile(username);
      } catch {
        claimed = null;
      }
      if (!claimed?.ok) {
        const failure = claimed ? await bodyOf(claimed) : null;
        if (failure?.code === '23505') return answer(409, { error: 'username_taken' });
        return answer(500, { error: 'profile_lookup_failed' });
      }
    }
    const restore = async () => {
      if (previous === username || !previous) return;
      try {
        await nameProfile(previous);
      } catch {
        // The profile keeps the new name; the next change of name moves both again.
      }
    };
    if (String(account.email || '').trim().toLowerCase() === email) return answer(200, { ok: true });

    let update;
    try {
      update = await fetchImpl(`${projectUrl}/auth/v1/admin/users/${encodeURIComponent(account.id)}`, {
        method: 'PUT',
        headers: { ...service, 'Content-Type': 'application/json' },
        body: JSON.stringify({ email, email_confirm: true }),
      });
    } catch (error) {
      await restore();
      return answer(500, { error: 'auth_update_failed', message: String(error?.message || '') });
    }
    if (!update.ok) {
      await restore();
      const failure = await bodyOf(update);
      const message = String(failure?.msg || failure?.message || failure?.error_description || '').trim();
      if (isTakenMessage(message)) return answer(409, { error: 'username_taken' });
      return answer(500, { error: 'auth_update_failed', ...(message ? { message } : {}) });
    }
    return answer(200, { ok: true });
  };
}

export default createHandler();
