// Shared set-up for the backend tests: the stand-in started by ../test.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import pg from 'pg';
import WebSocket from 'ws';
import { createClient } from '@supabase/supabase-js';
import { SignJWT } from 'jose';

const dataDir = process.env.ZORVA_BACKEND_DATA_DIR;
if (!dataDir) throw new Error('ZORVA_BACKEND_DATA_DIR is not set: run the tests with backend/test');

function readSettings() {
  const values = {};
  for (const line of fs.readFileSync(path.join(dataDir, 'settings.env'), 'utf8').split('\n')) {
    const at = line.indexOf('=');
    if (at > 0) values[line.slice(0, at)] = line.slice(at + 1);
  }
  return values;
}

export const settings = readSettings();
const secrets = JSON.parse(fs.readFileSync(path.join(dataDir, 'secrets.json'), 'utf8'));
const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8'));
export const serviceKey = secrets.serviceKey;
export const restUrl = `http://127.0.0.1:${state.restPort}`;

export function newClient(key = settings.SUPABASE_ANON_KEY) {
  return createClient(settings.SUPABASE_URL, key, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
}

export function serviceClient() {
  return newClient(serviceKey);
}

export function uniqueUsername(prefix = 'm') {
  return `${prefix}_${crypto.randomBytes(5).toString('hex')}`;
}

export function emailOf(username) {
  return `${username}@${settings.AUTH_EMAIL_DOMAIN}`;
}

// A signed-in member with an account; with a profile row unless told otherwise.
export async function newMember({ profile = true, password = 'password-1' } = {}) {
  const username = uniqueUsername();
  const client = newClient();
  const { data, error } = await client.auth.signUp({
    email: emailOf(username),
    password,
    options: { data: { display_name: username } },
  });
  if (error) throw error;
  const id = data.user.id;
  if (profile) {
    const inserted = await client.from('users').insert({
      id,
      auth_user_id: id,
      workspace_path: `Documents/ZORVA/accounts/${id}`,
      display_name: username.slice(0, 50),
      username,
      avatar_url: null,
    });
    if (inserted.error) throw new Error(inserted.error.message);
  }
  return { client, id, username, password, session: data.session };
}

// A token of the stand-in's own signing, with the claims and a lifetime in seconds.
export async function signToken(claims, lifetimeSeconds) {
  const now = Math.floor(Date.now() / 1000);
  return new SignJWT(claims)
    .setProtectedHeader({ alg: 'HS256', typ: 'JWT' })
    .setIssuedAt(now)
    .setExpirationTime(now + lifetimeSeconds)
    .sign(new TextEncoder().encode(secrets.jwtSecret));
}

// Superuser access to the stand-in's database, for set-up the API cannot do.
export async function withDatabase(fn) {
  const client = new pg.Client({
    host: state.socketDir,
    port: state.pgPort,
    user: 'postgres',
    password: secrets.superuserPassword,
    database: 'postgres',
  });
  await client.connect();
  try {
    return await fn(client);
  } finally {
    await client.end();
  }
}

// One statement as the superuser; answers its rows.
export const sql = (text, values = []) => withDatabase(async (db) => (await db.query(text, values)).rows);

// The check may answer a promise (a read of the database, say).
export function waitUntil(check, timeoutMs = 5000) {
  return new Promise((resolve, reject) => {
    const deadline = Date.now() + timeoutMs;
    const tick = async () => {
      try {
        if (await check()) return resolve();
      } catch (error) {
        return reject(error);
      }
      if (Date.now() > deadline) return reject(new Error('timed out'));
      setTimeout(tick, 20);
    };
    tick();
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
