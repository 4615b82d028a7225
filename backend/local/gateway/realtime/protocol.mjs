// The channel protocol the client speaks over /realtime/v1/websocket (both serialisations): join
// with postgres_changes bindings, leave, heartbeat, a new access token, and the bounds on what one
// connection, one member and anonymous callers may hold. A channel ends, with a system error, when
// its token expires.
import crypto from 'node:crypto';
import { WebSocketServer } from 'ws';
import { originAllowed } from '../http.mjs';
import { parseFilter } from './fanout.mjs';

const identifier = /^[A-Za-z_][A-Za-z0-9_]{0,62}$/;

// Bindings one connection, one member over all its connections, one client address over its
// channels without a member (anonymous ones), and all such channels together may hold: far above
// what a page joins, low enough that no one caller can slow every other's delivery.
export const bindingLimits = { perConnection: 100, perMember: 200, perAddress: 200, withoutMember: 2000 };

export function encode(vsn, message) {
  if (vsn === '2.0.0') {
    return JSON.stringify([message.join_ref ?? null, message.ref ?? null, message.topic, message.event, message.payload]);
  }
  return JSON.stringify(message);
}

export function decode(text) {
  const value = JSON.parse(text);
  if (Array.isArray(value)) {
    const [join_ref, ref, topic, event, payload] = value;
    return { join_ref, ref, topic, event, payload };
  }
  return value;
}

// A join's bindings, checked and given their ids, or { reason } when the join is refused.
// mayFilterOn(claims, schema, table, column) says whether the caller may select a filtered column.
export async function bindingsOf(config, claims, mayFilterOn) {
  const bindings = [];
  const echoed = [];
  for (const binding of Array.isArray(config?.postgres_changes) ? config.postgres_changes : []) {
    const event = String(binding.event || '*').toUpperCase();
    const schema = binding.schema || 'public';
    const table = binding.table;
    if (!['*', 'INSERT', 'UPDATE', 'DELETE'].includes(event) || !identifier.test(schema) || (table !== undefined && table !== '*' && !identifier.test(table))) {
      return { reason: 'Invalid postgres_changes binding' };
    }
    let filter;
    try {
      filter = parseFilter(binding.filter);
    } catch (error) {
      return { reason: error.message };
    }
    const named = table !== undefined && table !== '*';
    if (filter && named && !(await mayFilterOn(claims, schema, table, filter.column))) {
      return {
        reason: `Unable to subscribe to changes with given parameters: column ${filter.column} of ${schema}.${table} does not exist or may not be read`,
      };
    }
    const id = crypto.randomInt(1, 2 ** 31);
    bindings.push({ id, event, schema, table: table === '*' ? undefined : table, filter });
    echoed.push({ id, event: binding.event, schema: binding.schema, table: binding.table, ...(binding.filter !== undefined ? { filter: binding.filter } : {}) });
  }
  return { bindings, echoed };
}

// Why a join that brings `count` bindings on `topic` of `socket` is refused, or null. A join again
// on the same topic replaces that channel's bindings. A channel without a member (no `sub`) counts
// for its connection's client address.
export function overLimit(sockets, socket, topic, claims, count, limits = bindingLimits) {
  let onSocket = 0;
  let ofMember = 0;
  let ofAddress = 0;
  let withoutMember = 0;
  const member = claims.sub;
  for (const state of sockets) {
    for (const [name, channel] of state.channels) {
      if (state === socket && name === topic) continue;
      const n = channel.bindings.length;
      if (state === socket) onSocket += n;
      if (member && channel.claims.sub === member) ofMember += n;
      if (!channel.claims.sub) {
        withoutMember += n;
        if (state.address === socket.address) ofAddress += n;
      }
    }
  }
  if (onSocket + count > limits.perConnection) {
    return `Too many postgres_changes bindings on this connection (at most ${limits.perConnection})`;
  }
  if (member) {
    if (ofMember + count > limits.perMember) return `Too many postgres_changes bindings for this member (at most ${limits.perMember})`;
    return null;
  }
  if (ofAddress + count > limits.perAddress) {
    return `Too many postgres_changes bindings without a signed-in member from this address (at most ${limits.perAddress})`;
  }
  if (withoutMember + count > limits.withoutMember) {
    return `Too many postgres_changes bindings without a signed-in member (at most ${limits.withoutMember} in all)`;
  }
  return null;
}

// The longest a timer may wait.
const longestTimer = 2 ** 31 - 1;

// The websocket side: accepts connections, answers the protocol, keeps each connection's channels.
// tokens.verify(token) answers a token's claims or null; changed() is told when bindings come or go.
export function createChannels({ tokens, apiKeys, mayFilterOn, changed }) {
  const sockets = new Set();
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });

  function send(socket, message) {
    if (socket.ws.readyState === socket.ws.OPEN) socket.ws.send(encode(socket.vsn, message));
  }

  function reply(socket, message, status, response = {}) {
    send(socket, { join_ref: message.join_ref, ref: message.ref, topic: message.topic, event: 'phx_reply', payload: { status, response } });
  }

  function drop(socket, topic) {
    const channel = socket.channels.get(topic);
    if (!channel) return;
    clearTimeout(channel.expiry);
    socket.channels.delete(topic);
    changed();
  }

  // Ends a channel: a system error on it, then its close.
  function end(socket, topic, channel, reason) {
    send(socket, {
      join_ref: channel.joinRef, ref: null, topic, event: 'system',
      payload: { status: 'error', extension: 'system', message: reason, channel: topic.replace(/^realtime:/, '') },
    });
    drop(socket, topic);
    send(socket, { join_ref: channel.joinRef, ref: null, topic, event: 'phx_close', payload: {} });
  }

  // A channel ends when its token expires.
  function watchExpiry(socket, topic, channel) {
    clearTimeout(channel.expiry);
    if (!channel.claims.exp) return;
    const wait = channel.claims.exp * 1000 - Date.now();
    channel.expiry = setTimeout(() => {
      if (socket.channels.get(topic) !== channel) return;
      if (channel.claims.exp * 1000 > Date.now()) return watchExpiry(socket, topic, channel);
      const ago = Math.max(0, Math.floor(Date.now() / 1000 - channel.claims.exp));
      end(socket, topic, channel, `Token has expired ${ago} seconds ago`);
    }, Math.min(Math.max(0, wait), longestTimer));
    channel.expiry.unref();
  }

  async function join(socket, message) {
    const payload = message.payload || {};
    const claims = await tokens.verify(payload.access_token || socket.apiKey);
    if (!claims) return reply(socket, message, 'error', { reason: 'Invalid token' });
    const joined = await bindingsOf(payload.config, claims, mayFilterOn);
    if (joined.reason) return reply(socket, message, 'error', { reason: joined.reason });
    const { bindings, echoed } = joined;
    const over = overLimit(sockets, socket, message.topic, claims, bindings.length);
    if (over) return reply(socket, message, 'error', { reason: over });
    if (!sockets.has(socket)) return;
    clearTimeout(socket.channels.get(message.topic)?.expiry);
    const channel = { joinRef: message.join_ref ?? message.ref, claims, bindings };
    socket.channels.set(message.topic, channel);
    watchExpiry(socket, message.topic, channel);
    changed();
    reply(socket, message, 'ok', { postgres_changes: echoed });
    if (bindings.length) {
      send(socket, {
        join_ref: message.join_ref, ref: null, topic: message.topic, event: 'system',
        payload: { status: 'ok', message: 'Subscribed to PostgreSQL', extension: 'postgres_changes', channel: message.topic.replace(/^realtime:/, '') },
      });
    }
  }

  async function onMessage(socket, text) {
    let message;
    try {
      message = decode(text);
    } catch {
      return;
    }
    if (!message || typeof message.topic !== 'string') return;
    if (message.topic === 'phoenix' && message.event === 'heartbeat') return reply(socket, message, 'ok');
    const channel = socket.channels.get(message.topic);
    switch (message.event) {
      case 'phx_join':
        return join(socket, message);
      case 'phx_leave':
        drop(socket, message.topic);
        reply(socket, message, 'ok');
        return send(socket, { join_ref: message.join_ref, ref: null, topic: message.topic, event: 'phx_close', payload: {} });
      case 'access_token': {
        if (!channel) return;
        const claims = await tokens.verify(message.payload?.access_token);
        if (claims && socket.channels.get(message.topic) === channel) {
          channel.claims = claims;
          watchExpiry(socket, message.topic, channel);
        }
        return;
      }
      default:
        // Broadcast and presence are not used by the page; acknowledge them.
        if (channel && message.ref) reply(socket, message, 'ok');
    }
  }

  function upgrade(req, socket, head, url) {
    const apiKey = url.searchParams.get('apikey');
    const origin = req.headers.origin;
    if (!apiKeys.includes(apiKey) || (origin !== undefined && !originAllowed(origin))) {
      socket.write('HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n');
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => {
      const state = { ws, vsn: url.searchParams.get('vsn') || '1.0.0', apiKey, address: req.socket.remoteAddress, channels: new Map() };
      sockets.add(state);
      ws.on('message', (data) => onMessage(state, data.toString()).catch(() => {}));
      const gone = () => {
        if (!sockets.delete(state)) return;
        for (const channel of state.channels.values()) clearTimeout(channel.expiry);
        changed();
      };
      ws.on('close', gone);
      ws.on('error', gone);
    });
  }

  return {
    upgrade,
    send,
    // The open channels, as { socket, topic, channel }.
    * channels() {
      for (const socket of sockets) {
        for (const [topic, channel] of socket.channels) yield { socket, topic, channel };
      }
    },
    // Ends, with a system error of `reason`, every open channel that `which(channel)` names.
    end(which, reason) {
      const ending = [];
      for (const socket of sockets) {
        for (const [topic, channel] of socket.channels) if (which(channel)) ending.push([socket, topic, channel]);
      }
      for (const [socket, topic, channel] of ending) end(socket, topic, channel, reason);
    },
    // Whether a channel is still open as it was.
    live: ({ socket, topic, channel }) => sockets.has(socket) && socket.channels.get(topic) === channel,
    close() {
      for (const socket of sockets) {
        for (const channel of socket.channels.values()) clearTimeout(channel.expiry);
        socket.ws.terminate();
      }
    },
  };
}
