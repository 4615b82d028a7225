// Who is calling: the API key check and the caller's verified token claims.
import { jwtVerify, SignJWT } from 'jose';

const apiRoles = new Set(['anon', 'authenticated', 'service_role']);

export function createTokens(secret) {
  const key = new TextEncoder().encode(secret);
  return {
    // Claims of a valid token of ours, or null.
    async verify(token) {
      if (typeof token !== 'string' || token.length === 0) return null;
      try {
        const { payload } = await jwtVerify(token, key, { algorithms: ['HS256'] });
        if (!apiRoles.has(payload.role)) return null;
        return payload;
      } catch {
        return null;
      }
    },
    async sign(claims, expiresInSeconds) {
      const now = Math.floor(Date.now() / 1000);
      return new SignJWT(claims)
        .setProtectedHeader({ alg: 'HS256', typ: 'JWT' })
        .setIssuedAt(now)
        .setExpirationTime(now + expiresInSeconds)
        .sign(key);
    },
  };
}

// Runs fn(client) in a transaction as the caller's database role with the
// caller's claims, so row rules apply exactly as they do through PostgREST.
export async function asCaller(pool, claims, fn) {
  const role = apiRoles.has(claims?.role) ? claims.role : 'anon';
  const client = await pool.connect();
  try {
    await client.query('begin');
    await client.query(
      "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
      [role, JSON.stringify(claims || { role: 'anon' })],
    );
    const result = await fn(client);
    await client.query('commit');
    return result;
  } catch (error) {
    await client.query('rollback').catch(() => {});
    throw error;
  } finally {
    client.release();
  }
}
