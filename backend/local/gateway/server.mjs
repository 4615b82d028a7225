// The gateway: one loopback port that answers like a hosted project.
//   /rest/v1      -> PostgREST
//   /auth/v1      -> accounts and sessions
//   /storage/v1   -> objects
//   /functions/v1 -> server functions
//   /realtime/v1/websocket -> live channels
// Usage: node server.mjs <data folder>
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import pg from 'pg';
import { createAuth } from './auth.mjs';
import { createTokens } from './caller.mjs';
import { createFunctions } from './functions.mjs';
import { authLimitSettings, createLimiter } from './limits.mjs';
import {
  HttpError, bearerToken, corsHeaders, jsonDepthGauge, maxJsonDepth, nestsWithin, readBody, sendEmpty, sendJson,
} from './http.mjs';
import { createRealtime } from './realtime.mjs';
import { createStorage } from './storage.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dataDir = path.resolve(process.argv[2] || '.');
const state = JSON.parse(fs.readFileSync(path.join(dataDir, 'state.json'), 'utf8'));
const secrets = JSON.parse(fs.readFileSync(path.join(dataDir, 'secrets.json'), 'utf8'));
const publicUrl = `http://127.0.0.1:${state.gatewayPort}`;

const connection = {
  host: state.socketDir,
  port: state.pgPort,
  user: 'postgres',
  password: secrets.superuserPassword,
  database: 'postgres',
};
const pool = new pg.Pool({ ...connection, max: 10 });
pool.on('error', () => {});

// What a hosted project hands its server functions.
process.env.SUPABASE_URL = publicUrl;
process.env.SUPABASE_ANON_KEY = secrets.anonKey;
process.env.SUPABASE_SERVICE_ROLE_KEY = secrets.serviceKey;
process.env.AUTH_EMAIL_DOMAIN = state.authEmailDomain || '';
// The function settings start kept (WHOP_*), from the secrets file.
for (const [name, value] of Object.entries(secrets.functionSettings || {})) process.env[name] = value;

const tokens = createTokens(secrets.jwtSecret);
const apiKeys = [secrets.anonKey, secrets.serviceKey];
// Chosen and checked by start (cli.mjs).
const authLimits = state.authLimits
  || Object.fromEntries(Object.entries(authLimitSettings).map(([name, { value }]) => [name, value]));
const auth = createAuth({
  pool,
  tokens,
  issuer: `${publicUrl}/auth/v1`,
  limits: {
    perAddress: createLimiter({ capacity: authLimits.perAddress, windowSeconds: authLimits.windowSeconds }),
    perAccount: createLimiter({ capacity: authLimits.perAccount, windowSeconds: authLimits.windowSeconds }),
  },
});
const storage = createStorage({ pool, storageDir: path.join(dataDir, 'storage') });
const functions = createFunctions({ functionsDir: path.resolve(here, '..', '..', 'functions'), tokens, publicUrl });
const realtime = createRealtime({ pool, connection, tokens, apiKeys });
const restAgent = new http.Agent({ keepAlive: true, maxSockets: 64 });

// PostgREST reads a body as JSON unless it is told another type.
function jsonBodyOf(req) {
  const type = req.headers['content-type'];
  return type === undefined || /json/i.test(type);
}

// The largest REST body: far above any row the page writes, far below what PostgREST and the
// database would spend many times over in memory to parse.
const maxRestBodyBytes = 8 * 1024 * 1024;

const restTooLarge = {
  code: null, details: `A request body holds at most ${maxRestBodyBytes} bytes.`, hint: null, message: 'Request size limit exceeded',
};
const nestedTooDeeply = (what) => ({
  code: what === 'body' ? 'PGRST102' : 'PGRST100',
  details: `The ${what} nests deeper than ${maxJsonDepth} levels.`,
  hint: null,
  message: what === 'body' ? 'Invalid body: nested too deeply' : 'Invalid filter: nested too deeply',
});

// A REST body is read before PostgREST sees it (a GET's too, which PostgREST never reads), counted
// in bytes and, when it is JSON, its nesting gauged chunk by chunk. One that nests too deep is
// still read to its end (within the byte bound), so that the connection can carry the next
// request; null then.
async function boundedRestBody(req, { gauged }) {
  const gauge = gauged ? jsonDepthGauge() : null;
  let within = true;
  const body = await readBody(req, maxRestBodyBytes, {
    tooLarge: restTooLarge,
    onChunk: (chunk) => {
      if (within && gauge) within = gauge.feed(chunk);
      return within;
    },
  });
  return within ? body : null;
}

// Filter values reach the database's parsers too: their nesting is bounded as a body's is.
const queryNestsTooDeeply = (url) => [...url.searchParams.values()].some((value) => !nestsWithin(value));

// PostgREST names the whole query in Content-Location, past the header size Node parses by default
// for a long filter (an in() list of a few hundred ids). The page never reads it and a client's
// parser may refuse it as well, so it is parsed with room to spare and not passed on.
const upstreamHeaderBytes = 1024 * 1024;

async function proxyRest(req, res, { rest, url, authorization }) {
  if (queryNestsTooDeeply(url)) return sendJson(req, res, 400, nestedTooDeeply('filter'));
  const withBody = req.method !== 'GET' && req.method !== 'HEAD';
  const body = await boundedRestBody(req, { gauged: withBody && jsonBodyOf(req) });
  if (!body) return sendJson(req, res, 400, nestedTooDeeply('body'));
  const search = url.search;
  const headers = { ...req.headers, host: `127.0.0.1:${state.restPort}`, authorization };
  delete headers.apikey;
  delete headers.origin;
  delete headers.connection;
  delete headers['transfer-encoding'];
  delete headers['content-length'];
  if (withBody) headers['content-length'] = String(body.length);
  const upstream = http.request(
    {
      host: '127.0.0.1', port: state.restPort, method: req.method, path: `/${rest}${search}`, headers, agent: restAgent,
      maxHeaderSize: upstreamHeaderBytes,
    },
    (answer) => {
      const out = { ...answer.headers };
      delete out.connection;
      delete out['keep-alive'];
      delete out['content-location'];
      res.writeHead(answer.statusCode, { ...out, ...corsHeaders(req) });
      answer.pipe(res);
    },
  );
  upstream.on('error', () => {
    if (!res.headersSent) sendJson(req, res, 503, { code: 'PGRST001', message: 'Database client error', details: null, hint: null });
    else res.destroy();
  });
  upstream.end(withBody ? body : undefined);
}

// Every service is handle(req, res, { rest, url, caller, authorization }): rest is the path below
// the service's prefix, caller the verified token's claims where the service needs them.

// Every request carries one of the project's two keys, as with a hosted project.
function apiKeyOf(req, url) {
  const key = req.headers.apikey ?? url.searchParams.get('apikey');
  return apiKeys.includes(key) ? key : null;
}

async function route(req, res) {
  const url = new URL(req.url, publicUrl);
  const pathname = url.pathname;
  if (req.method === 'OPTIONS') return sendEmpty(req, res, corsHeaders(req)['access-control-allow-origin'] ? 204 : 403);
  if (pathname === '/health') return sendJson(req, res, 200, { ok: true });

  // Public objects are plain links (pictures in the page): no key needed.
  if ((req.method === 'GET' || req.method === 'HEAD') && pathname.startsWith('/storage/v1/object/public/')) {
    res.corsHeaders = corsHeaders(req);
    return storage(req, res, { rest: pathname.slice('/storage/v1/'.length), caller: { role: 'anon' } });
  }
  const openFunction = /^\/functions\/v1\/([^/]+)$/.exec(pathname)?.[1];
  if (openFunction && (await functions.isOpen(openFunction))) return functions(req, res, { rest: openFunction, url });
  const apiKey = apiKeyOf(req, url);
  if (!apiKey) {
    const missing = req.headers.apikey === undefined && !url.searchParams.has('apikey');
    return sendJson(req, res, 401, { message: missing ? 'No API key found in request' : 'Invalid API key', hint: null });
  }
  const bearer = bearerToken(req);
  const authorization = `Bearer ${bearer || apiKey}`;

  const [, service, version, ...restParts] = pathname.split('/');
  const rest = restParts.join('/');
  if (version !== 'v1') return sendJson(req, res, 404, { message: 'no Route matched with those values' });

  switch (service) {
    case 'rest':
      return proxyRest(req, res, { rest, url, authorization });
    case 'auth':
      return auth(req, res, { rest, url });
    case 'storage': {
      const claims = await tokens.verify(bearer || apiKey);
      if (!claims) return sendJson(req, res, 400, { statusCode: '403', error: 'Unauthorized', message: 'Invalid JWT' });
      res.corsHeaders = corsHeaders(req);
      return storage(req, res, { rest, caller: claims });
    }
    case 'functions':
      req.headers.authorization = authorization;
      return functions(req, res, { rest: restParts[0] || '', url });
    default:
      return sendJson(req, res, 404, { message: 'no Route matched with those values' });
  }
}

const server = http.createServer({ maxHeaderSize: 256 * 1024, keepAliveTimeout: 30000 }, (req, res) => {
  route(req, res).catch((error) => {
    if (res.headersSent) return res.destroy();
    if (error instanceof HttpError) return sendJson(req, res, error.status, error.body, error.headers);
    process.stderr.write(`gateway: ${error?.stack || error}\n`);
    sendJson(req, res, 500, { code: 500, error_code: 'unexpected_failure', msg: 'Unexpected failure', message: 'Unexpected failure' });
  });
});

server.on('upgrade', (req, socket, head) => {
  const url = new URL(req.url, publicUrl);
  if (url.pathname === '/realtime/v1/websocket') return realtime.upgrade(req, socket, head, url);
  socket.destroy();
});

async function shutdown() {
  server.close();
  await realtime.close();
  await pool.end().catch(() => {});
  process.exit(0);
}
process.on('SIGTERM', shutdown);
process.on('SIGINT', shutdown);

await realtime.start();
server.listen(state.gatewayPort, '127.0.0.1');
