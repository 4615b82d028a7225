// Small HTTP helpers shared by the gateway's services.

// The page is served from app://localhost; a development server runs on
// http://localhost:<port> (or the loopback address).
const allowedOrigin = /^(app:\/\/localhost|https?:\/\/(localhost|127\.0\.0\.1)(:\d+)?)$/;

const allowedMethods = 'GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD';
const defaultAllowedHeaders =
  'authorization, apikey, content-type, x-client-info, x-upsert, x-supabase-api-version, prefer, range, ' +
  'accept, accept-profile, content-profile, cache-control, x-metadata, x-region';
const exposedHeaders =
  'content-range, content-location, content-profile, preference-applied, range-unit, x-total-count, ' +
  'x-supabase-api-version, etag, last-modified, cache-control, content-length, content-type';

export function originAllowed(origin) {
  return typeof origin === 'string' && allowedOrigin.test(origin);
}

// Adds the CORS headers for an admitted origin; other origins get none, so a
// browser on them cannot read the answers.
export function corsHeaders(req) {
  const origin = req.headers.origin;
  if (!originAllowed(origin)) return {};
  const requested = req.headers['access-control-request-headers'];
  const allowHeaders = typeof requested === 'string' && /^[\w\-, ]*$/.test(requested) && requested.trim()
    ? requested
    : defaultAllowedHeaders;
  return {
    'access-control-allow-origin': origin,
    'access-control-allow-methods': allowedMethods,
    'access-control-allow-headers': allowHeaders,
    'access-control-expose-headers': exposedHeaders,
    'access-control-max-age': '86400',
    vary: 'Origin',
  };
}

export function sendJson(req, res, status, body, extraHeaders = {}) {
  const text = body === undefined ? '' : JSON.stringify(body);
  res.writeHead(status, {
    ...corsHeaders(req),
    ...(text ? { 'content-type': 'application/json; charset=utf-8' } : {}),
    ...extraHeaders,
  });
  res.end(text);
}

export function sendEmpty(req, res, status, extraHeaders = {}) {
  res.writeHead(status, { ...corsHeaders(req), ...extraHeaders });
  res.end();
}

export class HttpError extends Error {
  constructor(status, body, headers = {}) {
    super(typeof body === 'object' ? body.msg || body.message || 'error' : String(body));
    this.status = status;
    this.body = body;
    this.headers = headers;
  }
}

export const objectTooLarge = {
  statusCode: '413', error: 'Payload too large', message: 'The object exceeded the maximum allowed size',
};

// After a refused body the client may still be sending it. Were the connection closed at once, the
// bytes that arrive after would reset it, and the client could lose the answer before reading it.
// So the rest is left unread (the client's sending stalls), the connection ends its own side after
// the answer, and it is closed when the client closes, or after this long at most.
const closeAfterMs = 5000;

function stopReading(req) {
  const { socket } = req;
  req.pause();
  const timer = setTimeout(() => socket.destroy(), closeAfterMs);
  timer.unref();
  socket.once('close', () => clearTimeout(timer));
  // The server calls this once the answer (Connection: close) is written.
  socket.destroySoon = () => {
    if (socket.writable) socket.end();
  };
}

// Reads a body of at most `limit` bytes, counting each chunk as it arrives, and hands every chunk to
// `onChunk` (which answers whether to keep it). Past the limit it stops: the answer is 413, the rest
// of the body is never taken in, and the connection closes after the answer.
export function readBody(req, limit = 64 * 1024 * 1024, { tooLarge = objectTooLarge, onChunk } = {}) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    const onData = (chunk) => {
      size += chunk.length;
      if (size > limit) {
        req.off('data', onData);
        req.off('end', onEnd);
        stopReading(req);
        reject(new HttpError(413, tooLarge, { connection: 'close' }));
      } else if (!onChunk || onChunk(chunk)) {
        chunks.push(chunk);
      }
    };
    const onEnd = () => resolve(Buffer.concat(chunks));
    req.on('data', onData);
    req.once('end', onEnd);
    req.once('error', reject);
  });
}

export async function readJsonBody(req) {
  const buffer = await readBody(req, 1024 * 1024);
  if (buffer.length === 0) return {};
  try {
    const value = JSON.parse(buffer.toString('utf8'));
    return value && typeof value === 'object' ? value : {};
  } catch {
    throw new HttpError(400, { code: 400, error_code: 'bad_json', msg: 'Could not parse request body as JSON' });
  }
}

// How deep a JSON body may nest: far deeper than anything the page sends, far below the depth at
// which the database's parser runs out of stack (and says so, with its settings).
export const maxJsonDepth = 512;

const quote = 0x22;
const backslash = 0x5c;

// Follows the nesting of a JSON text chunk by chunk, without parsing it: the brackets outside
// strings. A byte of a multi-byte UTF-8 character is never one of them. feed answers false once
// the text has nested deeper than the limit.
export function jsonDepthGauge(limit = maxJsonDepth) {
  let depth = 0;
  let inString = false;
  let escaped = false;
  let over = false;
  return {
    feed(chunk) {
      if (over) return false;
      for (let i = 0; i < chunk.length; i += 1) {
        const byte = chunk[i];
        if (inString) {
          if (escaped) escaped = false;
          else if (byte === backslash) escaped = true;
          else if (byte === quote) inString = false;
        } else if (byte === quote) {
          inString = true;
        } else if (byte === 0x5b || byte === 0x7b) { // [ {
          depth += 1;
          if (depth > limit) {
            over = true;
            return false;
          }
        } else if (byte === 0x5d || byte === 0x7d) {
          depth -= 1;
        }
      }
      return true;
    },
  };
}

// Whether a filter value nests within the limit. Filter values reach several of the database's
// parsers (JSON, array literals, logic trees, regular expressions, text-search queries), which
// quote in their own ways, so every bracket, brace and parenthesis counts, quoted or not; a closing
// one never takes the depth below none.
export function nestsWithin(text, limit = maxJsonDepth) {
  let depth = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    if (c === 0x28 || c === 0x5b || c === 0x7b) {
      depth += 1;
      if (depth > limit) return false;
    } else if ((c === 0x29 || c === 0x5d || c === 0x7d) && depth > 0) {
      depth -= 1;
    }
  }
  return true;
}

export function bearerToken(req) {
  const header = req.headers.authorization;
  if (typeof header !== 'string') return null;
  const match = /^Bearer\s+(\S+)$/i.exec(header.trim());
  return match ? match[1] : null;
}
