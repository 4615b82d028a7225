// /functions/v1/<name>: each server function is a module under
// backend/functions/<name>/handler.js whose default export is (Request) => Response,
// the same handler a hosted project serves. A config.json beside it holding
// { "verify_jwt": false } lets callers without a token in (as a hosted project's
// per-function verify_jwt setting), for notices from outside services that sign
// their own requests.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { bearerToken, corsHeaders, readBody, sendJson } from './http.mjs';

const namePattern = /^[a-z0-9][a-z0-9_-]{0,62}$/;

export function createFunctions({ functionsDir, tokens, publicUrl }) {
  const loaded = new Map();

  async function load(name) {
    if (loaded.has(name)) return loaded.get(name);
    const file = path.join(functionsDir, name, 'handler.js');
    if (!fs.existsSync(file)) return null;
    const module = await import(pathToFileURL(file).href);
    const handler = typeof module.default === 'function' ? module.default : null;
    let verifyJwt = true;
    try {
      const config = JSON.parse(fs.readFileSync(path.join(functionsDir, name, 'config.json'), 'utf8'));
      verifyJwt = config?.verify_jwt !== false;
    } catch { /* no config: tokens are checked */ }
    const entry = handler ? { handler, verifyJwt } : null;
    loaded.set(name, entry);
    return entry;
  }

  async function handle(req, res, { rest: name, url }) {
    if (!namePattern.test(name)) return sendJson(req, res, 404, { code: 'NOT_FOUND', message: 'Requested function was not found' });
    const entry = await load(name);
    if (!entry) return sendJson(req, res, 404, { code: 'NOT_FOUND', message: 'Requested function was not found' });
    // Like a hosted project, a function is only reached with a valid token.
    const { handler, verifyJwt } = entry;
    if (verifyJwt && req.method !== 'OPTIONS') {
      const token = bearerToken(req);
      if (!token || !(await tokens.verify(token))) return sendJson(req, res, 401, { code: 401, message: 'Invalid JWT' });
    }
    const body = req.method === 'GET' || req.method === 'HEAD' ? undefined : await readBody(req, 16 * 1024 * 1024);
    const headers = new Headers();
    for (const [key, value] of Object.entries(req.headers)) {
      if (typeof value === 'string') headers.set(key, value);
      else if (Array.isArray(value)) headers.set(key, value.join(', '));
    }
    const request = new Request(`${publicUrl}/functions/v1/${name}${url.search}`, { method: req.method, headers, body });
    let response;
    try {
      response = await handler(request);
    } catch (error) {
      process.stderr.write(`function ${name} failed: ${error?.stack || error}\n`);
      return sendJson(req, res, 500, { code: 'WORKER_ERROR', message: 'Function exited due to an error' });
    }
    const out = {};
    response.headers.forEach((value, key) => {
      if (!key.startsWith('access-control-')) out[key] = value;
    });
    const data = Buffer.from(await response.arrayBuffer());
    res.writeHead(response.status, { ...out, ...corsHeaders(req), 'content-length': data.length });
    res.end(data);
  }

  // True for a function that its config.json opens to callers without key or token.
  handle.isOpen = async (name) => namePattern.test(name) && (await load(name))?.verifyJwt === false;
  return handle;
}
