// What the stand-in benchmarks share: the run's settings (set by scripts/with-standin), a superuser
// database client, the catalogue fixture's control calls, and signed-in members with a profile row.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(path.join(root, 'backend', 'package.json'));
const pg = require('pg');
const { SignJWT } = require('jose');

const env = (name, runner) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run through ${runner}`);
  return value;
};

/** The stand-in of this run; runner names the script that sets it up, for the error. */
export function standin(runner) {
  const url = env('ZORVA_BACKEND_URL', runner);
  const anon = env('ZORVA_BACKEND_ANON_KEY', runner);
  const catalogue = env('ZORVA_CATALOGUE_URL', runner);
  const dataDir = path.dirname(env('ZORVA_SETTINGS_ENV', runner));
  const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8'));
  const secrets = JSON.parse(fs.readFileSync(path.join(dataDir, 'secrets.json'), 'utf8'));
  const domain = process.env.ZORVA_AUTH_EMAIL_DOMAIN || 'zorva.invalid';
  const db = new pg.Client({ host: state.socketDir, port: state.pgPort, user: 'postgres', password: secrets.superuserPassword, database: 'postgres' });

  async function fixture(method, what, body) {
    const response = await fetch(`${catalogue}/__fixture/${what}`, {
      method, headers: body === undefined ? {} : { 'content-type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`fixture ${what}: HTTP ${response.status}`);
    return response.json();
  }

  /** Signs a member up through the gateway and makes its profile row; answers its id and request headers. */
  async function signUpMember(name) {
    const signUp = await fetch(`${url}/auth/v1/signup`, {
      method: 'POST', headers: { apikey: anon, 'content-type': 'application/json' },
      body: JSON.stringify({ email: `${name}@${domain}`, password: 'password-1' }),
    }).then((r) => r.json());
    if (!signUp.access_token) throw new Error(`sign-up failed: ${JSON.stringify(signUp)}`);
    const headers = { apikey: anon, authorization: `Bearer ${signUp.access_token}`, 'content-type': 'application/json', accept: 'application/json' };
    const made = await fetch(`${url}/rest/v1/users`, {
      method: 'POST', headers,
      body: JSON.stringify({ id: signUp.user.id, auth_user_id: signUp.user.id, workspace_path: 'Documents/ZORVA', display_name: name, username: name }),
    });
    if (!made.ok) throw new Error(`profile row: HTTP ${made.status} ${await made.text()}`);
    return { id: signUp.user.id, headers };
  }

  return { url, anon, secrets, db, fixture, signUpMember };
}

/** A maker of members' access tokens, signed with the stand-in's secret as the gateway signs them. */
export function memberTokens(secrets) {
  const key = new TextEncoder().encode(secrets.jwtSecret);
  return (id) => new SignJWT({ sub: id, role: 'authenticated', aud: 'authenticated' })
    .setProtectedHeader({ alg: 'HS256', typ: 'JWT' }).setIssuedAt().setExpirationTime('2h').sign(key);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
export const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(q * values.length))];
export const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
export const loadAverage = () => os.loadavg().map((v) => v.toFixed(1)).join(' ');
