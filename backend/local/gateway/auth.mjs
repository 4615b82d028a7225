// /auth/v1: e-mail and password accounts on auth.users, sessions with
// rotating refresh tokens, and the admin endpoints server functions use.
import crypto from 'node:crypto';
import bcrypt from 'bcryptjs';
import { HttpError, bearerToken, readJsonBody, sendEmpty, sendJson } from './http.mjs';
import { createLimiter } from './limits.mjs';

const accessTokenSeconds = 3600;
const refreshReuseSeconds = 10;
const minimumPasswordLength = 6;
// bcrypt reads only the first 72 bytes: a longer password would be stored as a hash of its prefix.
const maximumPasswordBytes = 72;
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

function authError(status, errorCode, msg, extra = {}) {
  return new HttpError(status, { code: status, error_code: errorCode, msg, ...extra });
}

const invalidEmail = () => authError(400, 'validation_failed', 'Unable to validate email address: invalid format');
const emailTaken = () => authError(422, 'email_exists', 'Email address already registered by another user');
const rateLimited = () => authError(429, 'over_request_rate_limit', 'Request rate limit reached');
const unlimited = () => createLimiter({ capacity: 0, windowSeconds: 1 });

function normaliseEmail(value) {
  if (typeof value !== 'string') return null;
  const email = value.trim().toLowerCase();
  return emailPattern.test(email) ? email : null;
}

function checkPassword(password) {
  if (typeof password !== 'string' || password.length === 0) {
    throw authError(422, 'validation_failed', 'Signup requires a valid password');
  }
  if (password.length < minimumPasswordLength) {
    throw authError(422, 'weak_password', `Password should be at least ${minimumPasswordLength} characters.`, {
      weak_password: { reasons: ['length'] },
    });
  }
  if (Buffer.byteLength(password, 'utf8') > maximumPasswordBytes) {
    throw authError(422, 'validation_failed',
      `Password cannot be longer than ${maximumPasswordBytes} characters (fewer with accented letters or symbols).`);
  }
}

function objectOrEmpty(value) {
  return value && typeof value === 'object' && !Array.isArray(value) ? value : {};
}

function iso(value) {
  return value ? new Date(value).toISOString() : null;
}

export function userJson(row) {
  return {
    id: row.id,
    aud: row.aud || 'authenticated',
    role: row.role || 'authenticated',
    email: row.email,
    email_confirmed_at: iso(row.email_confirmed_at),
    phone: '',
    confirmed_at: iso(row.email_confirmed_at),
    last_sign_in_at: iso(row.last_sign_in_at),
    app_metadata: row.raw_app_meta_data || {},
    user_metadata: row.raw_user_meta_data || {},
    identities: [],
    created_at: iso(row.created_at),
    updated_at: iso(row.updated_at),
    is_anonymous: Boolean(row.is_anonymous),
  };
}

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// limits.perAddress counts sign-ups and password sign-ins per client address; limits.perAccount
// counts password sign-ins per account since its last successful one, so that guessing one
// account's password from many clients is slowed as well.
export function createAuth({ pool, tokens, issuer, limits = {} }) {
  const perAddress = limits.perAddress || unlimited();
  const perAccount = limits.perAccount || unlimited();

  async function findUserByEmail(client, email) {
    const { rows } = await client.query('select * from auth.users where lower(email) = $1', [email]);
    return rows[0] || null;
  }

  async function findUserById(client, id) {
    if (!uuidPattern.test(String(id))) return null;
    const { rows } = await client.query('select * from auth.users where id = $1', [id]);
    return rows[0] || null;
  }

  async function newRefreshToken(client, userId, sessionId, parent) {
    const token = crypto.randomBytes(24).toString('base64url');
    await client.query(
      'insert into auth.refresh_tokens (token, user_id, session_id, parent) values ($1, $2, $3, $4)',
      [token, userId, sessionId, parent],
    );
    return token;
  }

  async function sessionJson(user, sessionId, refreshToken) {
    const now = Math.floor(Date.now() / 1000);
    const claims = {
      aud: 'authenticated',
      iss: issuer,
      sub: user.id,
      email: user.email,
      phone: '',
      app_metadata: user.raw_app_meta_data || {},
      user_metadata: user.raw_user_meta_data || {},
      role: 'authenticated',
      aal: 'aal1',
      amr: [{ method: 'password', timestamp: now }],
      session_id: sessionId,
      is_anonymous: false,
    };
    const accessToken = await tokens.sign(claims, accessTokenSeconds);
    return {
      access_token: accessToken,
      token_type: 'bearer',
      expires_in: accessTokenSeconds,
      expires_at: now + accessTokenSeconds,
      refresh_token: refreshToken,
      user: userJson(user),
    };
  }

  async function openSession(client, user) {
    const { rows } = await client.query('insert into auth.sessions (user_id) values ($1) returning id', [user.id]);
    const refreshToken = await newRefreshToken(client, user.id, rows[0].id, null);
    return sessionJson(user, rows[0].id, refreshToken);
  }

  async function inTransaction(fn) {
    const client = await pool.connect();
    try {
      await client.query('begin');
      const result = await fn(client);
      await client.query('commit');
      return result;
    } catch (error) {
      await client.query('rollback').catch(() => {});
      if (error.code === '23505' && /email/.test(error.constraint || error.detail || '')) throw emailTaken();
      // A trigger's refusal of an account or its address (a name the rules refuse, an address that
      // moves apart from its profile's name) is the caller's to read, not a failure of the service.
      if (/\bat RAISE\b/.test(error.where || '')) throw authError(422, 'validation_failed', error.message);
      throw error;
    } finally {
      client.release();
    }
  }

  // The signed-in account behind the request's bearer token, with its session.
  async function currentUser(req) {
    const token = bearerToken(req);
    if (!token) throw authError(401, 'no_authorization', 'This endpoint requires a Bearer token');
    const claims = await tokens.verify(token);
    if (!claims) throw authError(403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is invalid');
    if (!claims.sub) throw authError(403, 'bad_jwt', 'invalid claim: missing sub claim');
    const client = await pool.connect();
    try {
      const user = await findUserById(client, claims.sub);
      if (!user) throw authError(403, 'user_not_found', 'User from sub claim in JWT does not exist');
      const { rowCount } = await client.query('select 1 from auth.sessions where id = $1 and user_id = $2', [claims.session_id, user.id]);
      if (!rowCount) throw authError(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
      return { user, claims };
    } finally {
      client.release();
    }
  }

  async function requireServiceRole(req) {
    const claims = await tokens.verify(bearerToken(req));
    if (!claims || claims.role !== 'service_role') throw authError(403, 'not_admin', 'User not allowed');
  }

  async function createUser(client, { email, password, userMetadata, appMetadata, confirmed }) {
    if (await findUserByEmail(client, email)) return null;
    const hash = await bcrypt.hash(password, 10);
    const { rows } = await client.query(
      `insert into auth.users (email, encrypted_password, email_confirmed_at, raw_app_meta_data, raw_user_meta_data)
       values ($1, $2, case when $3 then now() end, $4, $5) returning *`,
      [email, hash, confirmed, { provider: 'email', providers: ['email'], ...appMetadata }, userMetadata],
    );
    return rows[0];
  }

  async function signUp(req, res) {
    const body = await readJsonBody(req);
    const email = normaliseEmail(body.email);
    if (!email) throw invalidEmail();
    checkPassword(body.password);
    const session = await inTransaction(async (client) => {
      const user = await createUser(client, {
        email,
        password: body.password,
        userMetadata: objectOrEmpty(body.data),
        appMetadata: {},
        confirmed: true,
      });
      if (!user) throw authError(422, 'user_already_exists', 'User already registered');
      const { rows } = await client.query('update auth.users set last_sign_in_at = now() where id = $1 returning *', [user.id]);
      return openSession(client, rows[0]);
    });
    sendJson(req, res, 200, session);
  }

  async function passwordGrant(body) {
    const email = normaliseEmail(body.email);
    const password = typeof body.password === 'string' ? body.password : '';
    const invalid = () => authError(400, 'invalid_credentials', 'Invalid login credentials');
    if (!email || !password) throw invalid();
    // Spent before the password is compared, so that parallel guesses cannot pass together; a
    // right password gives the account its allowance back.
    if (!perAccount.take(email)) throw rateLimited();
    return inTransaction(async (client) => {
      const user = await findUserByEmail(client, email);
      if (!user || !user.encrypted_password || !(await bcrypt.compare(password, user.encrypted_password))) throw invalid();
      perAccount.forget(email);
      const { rows } = await client.query('update auth.users set last_sign_in_at = now() where id = $1 returning *', [user.id]);
      return openSession(client, rows[0]);
    });
  }

  // Each refresh token is good once: it is revoked and replaced by its child.
  async function refreshGrant(body) {
    const token = typeof body.refresh_token === 'string' ? body.refresh_token : '';
    if (!token) throw authError(400, 'validation_failed', 'Refresh Token Not Found');
    return inTransaction(async (client) => {
      const { rows } = await client.query('select * from auth.refresh_tokens where token = $1 for update', [token]);
      const current = rows[0];
      if (!current) throw authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
      if (current.revoked) {
        // Two refreshes racing with the same token both succeed: within a short
        // interval the spent token answers the session's current one. Later
        // reuse means the token leaked, and ends the session.
        const { rows: [active] } = await client.query(
          `select token from auth.refresh_tokens where session_id = $1 and not revoked
             and $2::timestamptz > now() - make_interval(secs => $3) order by id desc limit 1`,
          [current.session_id, current.updated_at, refreshReuseSeconds],
        );
        const user = active ? await findUserById(client, current.user_id) : null;
        if (user) return sessionJson(user, current.session_id, active.token);
        await client.query('delete from auth.sessions where id = $1', [current.session_id]);
        return { failure: authError(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used') };
      }
      await client.query('update auth.refresh_tokens set revoked = true, updated_at = now() where id = $1', [current.id]);
      await client.query('update auth.sessions set updated_at = now() where id = $1', [current.session_id]);
      const user = await findUserById(client, current.user_id);
      if (!user) throw authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
      const next = await newRefreshToken(client, user.id, current.session_id, token);
      return sessionJson(user, current.session_id, next);
    });
  }

  async function token(req, res, url) {
    const body = await readJsonBody(req);
    const grant = url.searchParams.get('grant_type');
    if (grant === 'password') return sendJson(req, res, 200, await passwordGrant(body));
    if (grant === 'refresh_token') {
      // A refused reuse still commits the ended session, so it is answered, not thrown.
      const answer = await refreshGrant(body);
      if (answer.failure) throw answer.failure;
      return sendJson(req, res, 200, answer);
    }
    throw authError(400, 'unsupported_grant_type', 'unsupported_grant_type');
  }

  async function applyUserChanges(client, user, body, { admin }) {
    let row = user;
    if (body.email !== undefined && body.email !== null) {
      const email = normaliseEmail(body.email);
      if (!email) throw invalidEmail();
      if (email !== String(user.email || '').toLowerCase()) {
        const other = await findUserByEmail(client, email);
        if (other && other.id !== user.id) throw emailTaken();
        // No confirmation step: the new address applies at once.
        ({ rows: [row] } = await client.query(
          'update auth.users set email = $2, email_confirmed_at = coalesce(email_confirmed_at, now()), updated_at = now() where id = $1 returning *',
          [user.id, email],
        ));
      }
    }
    if (body.password !== undefined && body.password !== null) {
      checkPassword(body.password);
      const hash = await bcrypt.hash(body.password, 10);
      ({ rows: [row] } = await client.query(
        'update auth.users set encrypted_password = $2, updated_at = now() where id = $1 returning *',
        [user.id, hash],
      ));
    }
    const userMetadata = admin ? body.user_metadata : body.data;
    if (userMetadata && typeof userMetadata === 'object') {
      ({ rows: [row] } = await client.query(
        'update auth.users set raw_user_meta_data = raw_user_meta_data || $2, updated_at = now() where id = $1 returning *',
        [user.id, objectOrEmpty(userMetadata)],
      ));
    }
    if (admin && body.app_metadata && typeof body.app_metadata === 'object') {
      ({ rows: [row] } = await client.query(
        'update auth.users set raw_app_meta_data = raw_app_meta_data || $2, updated_at = now() where id = $1 returning *',
        [user.id, objectOrEmpty(body.app_metadata)],
      ));
    }
    if (admin && body.email_confirm === true) {
      ({ rows: [row] } = await client.query(
        'update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()) where id = $1 returning *',
        [user.id],
      ));
    }
    return row;
  }

  async function getUser(req, res) {
    const { user } = await currentUser(req);
    sendJson(req, res, 200, userJson(user));
  }

  async function updateUser(req, res) {
    const { user } = await currentUser(req);
    const body = await readJsonBody(req);
    const row = await inTransaction(async (client) => {
      const { rows } = await client.query('select * from auth.users where id = $1 for update', [user.id]);
      return applyUserChanges(client, rows[0], body, { admin: false });
    });
    sendJson(req, res, 200, userJson(row));
  }

  async function logout(req, res, url) {
    const { user, claims } = await currentUser(req);
    const scope = url.searchParams.get('scope') || 'global';
    if (scope === 'local') {
      await pool.query('delete from auth.sessions where id = $1', [claims.session_id]);
    } else if (scope === 'others') {
      await pool.query('delete from auth.sessions where user_id = $1 and id <> $2', [user.id, claims.session_id]);
    } else {
      await pool.query('delete from auth.sessions where user_id = $1', [user.id]);
    }
    sendEmpty(req, res, 204);
  }

  async function admin(req, res, rest, url) {
    await requireServiceRole(req);
    const [, id] = rest.split('/');
    if (rest === 'users' && req.method === 'GET') {
      const page = Math.max(1, Number(url.searchParams.get('page')) || 1);
      const perPage = Math.min(1000, Math.max(1, Number(url.searchParams.get('per_page')) || 50));
      const { rows } = await pool.query('select * from auth.users order by created_at limit $1 offset $2', [perPage, (page - 1) * perPage]);
      return sendJson(req, res, 200, { users: rows.map(userJson), aud: 'authenticated' });
    }
    if (rest === 'users' && req.method === 'POST') {
      const body = await readJsonBody(req);
      const email = normaliseEmail(body.email);
      if (!email) throw invalidEmail();
      checkPassword(body.password);
      const user = await inTransaction((client) => createUser(client, {
        email,
        password: body.password,
        userMetadata: objectOrEmpty(body.user_metadata),
        appMetadata: objectOrEmpty(body.app_metadata),
        confirmed: body.email_confirm === true,
      }));
      if (!user) throw emailTaken();
      return sendJson(req, res, 200, userJson(user));
    }
    if (rest.startsWith('users/') && id) {
      const row = await inTransaction(async (client) => {
        const { rows } = uuidPattern.test(id)
          ? await client.query('select * from auth.users where id = $1 for update', [id])
          : { rows: [] };
        if (!rows[0]) throw authError(404, 'user_not_found', 'User not found');
        if (req.method === 'GET') return rows[0];
        if (req.method === 'PUT') return applyUserChanges(client, rows[0], await readJsonBody(req), { admin: true });
        if (req.method === 'DELETE') {
          await client.query('delete from auth.users where id = $1', [id]);
          return rows[0];
        }
        throw authError(405, 'method_not_allowed', 'Method not allowed');
      });
      return sendJson(req, res, 200, userJson(row));
    }
    throw authError(404, 'not_found', 'Not found');
  }

  return async function handle(req, res, { rest, url }) {
    const route = `${req.method} ${rest}`;
    const signingIn = route === 'POST signup' || (route === 'POST token' && url.searchParams.get('grant_type') === 'password');
    if (signingIn && !perAddress.take(req.socket.remoteAddress || '')) throw rateLimited();
    if (route === 'POST signup') return signUp(req, res);
    if (route === 'POST token') return token(req, res, url);
    if (route === 'GET user') return getUser(req, res);
    if (route === 'PUT user') return updateUser(req, res);
    if (route === 'POST logout') return logout(req, res, url);
    if (route === 'GET health') return sendJson(req, res, 200, { version: 'local', name: 'auth', description: 'local stand-in' });
    if (route === 'GET settings') {
      return sendJson(req, res, 200, {
        external: { email: true, phone: false },
        disable_signup: false,
        mailer_autoconfirm: true,
        phone_autoconfirm: false,
      });
    }
    if (rest.startsWith('admin/')) return admin(req, res, rest.slice('admin/'.length), url);
    throw authError(404, 'not_found', 'Not found');
  };
}
