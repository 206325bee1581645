#!/usr/bin/env node
// A small fake of the Convex realtime sync server, written by us from the
// sync protocol as our client speaks it. It exists to prove our reading of the
// wire format against the official `convex` npm client (see
// convex-peer-check.mjs) and as a model for the C++ test fake.
//
// Usage:
//   node convex-fake-server.mjs [--port 0] [--transcript file.jsonl]
//                               [--json-ping-ms 0] [--quiet]
// Prints "LISTENING http://127.0.0.1:<port>" on stdout once ready.
// Only ever binds 127.0.0.1.
//
// It implements the "peer contract" (function names below) that
// convex-peer-check.mjs exercises. Authentication tokens are JWTs whose payload
// is read but whose signature is NOT checked (test fake only). A token whose
// payload has `"reject": true`, or whose `exp` is in the past, is refused with
// AuthError followed by a close of the socket.

import { WebSocketServer } from "ws";
import http from "node:http";
import fs from "node:fs";

// ---------------------------------------------------------------- options
const argv = process.argv.slice(2);
function opt(name, dflt) {
  const i = argv.indexOf(`--${name}`);
  if (i === -1) return dflt;
  return argv[i + 1];
}
const PORT = Number(opt("port", "0"));
const TRANSCRIPT = opt("transcript", null);
const JSON_PING_MS = Number(opt("json-ping-ms", "0"));
const QUIET = argv.includes("--quiet");
const HOST = "127.0.0.1";

const transcript = TRANSCRIPT ? fs.createWriteStream(TRANSCRIPT, { flags: "w" }) : null;
function log(entry) {
  const line = JSON.stringify({ t: new Date().toISOString(), ...entry });
  if (transcript) transcript.write(line + "\n");
  if (!QUIET) console.error(line);
}

// ---------------------------------------------------------------- encodings
// u64 (timestamps) travel as base64 of 8 little-endian bytes.
function u64ToWire(v) {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt.asUintN(64, v));
  return b.toString("base64");
}
function wireToU64(s) {
  const b = Buffer.from(s, "base64");
  if (b.length !== 8) throw new Error(`u64 must be 8 bytes, got ${b.length}`);
  return b.readBigUInt64LE();
}
// Convex JSON int64: {"$integer": base64 of 8 LE bytes, two's complement}.
function int64ToConvexJson(v) {
  const b = Buffer.alloc(8);
  b.writeBigInt64LE(BigInt(v));
  return { $integer: b.toString("base64") };
}
function decodeJwtPayload(token) {
  const parts = String(token).split(".");
  if (parts.length < 2) throw new Error("not a JWT");
  return JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
}
// Client-side canonical form: "dir/mod:fn"; ".js" stripped; no ":" => ":default".
function canonicalUdfPath(p) {
  const i = p.lastIndexOf(":");
  let mod = i === -1 ? p : p.slice(0, i);
  const fn = i === -1 ? "default" : p.slice(i + 1);
  if (mod.endsWith(".js")) mod = mod.slice(0, -3);
  return `${mod}:${fn}`;
}

// ---------------------------------------------------------------- clock
let lastTs = 0n;
function nextTs() {
  const now = BigInt(Date.now()) * 1_000_000n; // Convex timestamps are ns
  lastTs = now > lastTs ? now : lastTs + 1n;
  return lastTs;
}
let committedTs = nextTs(); // ts of the latest committed write

// ---------------------------------------------------------------- the store
let items = []; // {id, body}
let nextItem = 1;

class UdfError extends Error {
  constructor(message, data) {
    super(message);
    this.data = data; // undefined => plain error (no errorData on the wire)
  }
}

// Every function receives (args: Convex-JSON object, identity) and returns
// Convex-JSON. `identity` is null or the decoded token claims.
const queries = {
  "peer/items:list": () => items.map((x) => ({ id: x.id, body: x.body })),
  "peer/items:count": () => ({ n: int64ToConvexJson(items.length) }),
  "peer/auth:whoami": (_a, id) =>
    id === null
      ? null
      : {
          subject: String(id.sub ?? ""),
          issuer: String(id.iss ?? ""),
          tokenIdentifier: `${id.iss ?? ""}|${id.sub ?? ""}`,
        },
  "peer/items:broken": () => {
    throw new UdfError('Uncaught ConvexError: {"code":"E_BROKEN"}', { code: "E_BROKEN" });
  },
  "peer/legacy:default": () => "default export",
};
const mutations = {
  "peer/items:add": (a) => {
    if (typeof a.body !== "string") throw new UdfError("ArgumentValidationError: body must be a string");
    const id = `item-${nextItem++}`;
    items.push({ id, body: a.body });
    return { value: id, logLines: [`[LOG] 'added ${id}'`] };
  },
  "peer/items:clear": () => {
    items = [];
    nextItem = 1;
    return { value: null };
  },
  "peer/items:fail": () => {
    throw new UdfError('Uncaught ConvexError: {"code":"E_PEER"}', { code: "E_PEER", n: int64ToConvexJson(7) });
  },
};
const actions = {
  "peer/echo:echo": (a) => a,
  "peer/items:shout": (a) => String(a.text).toUpperCase(),
  "peer/items:failAction": () => {
    throw new UdfError("Uncaught Error: boom");
  },
};

function runQuery(path, args, identity) {
  const f = queries[path];
  if (!f) return { ok: false, message: `Could not find public function for '${path}'` };
  try {
    return { ok: true, value: f(args, identity) };
  } catch (e) {
    return { ok: false, message: e.message, data: e.data };
  }
}

// ---------------------------------------------------------------- connections
const conns = new Set();
let connSeq = 0;

function send(conn, msg) {
  const text = JSON.stringify(msg);
  log({ conn: conn.id, dir: "s->c", msg });
  conn.ws.send(text);
}

// Re-run every subscribed query; emit a Transition from the connection's
// current version to `end`, carrying results that changed (or all of `force`).
function transition(conn, end, { force = new Set(), removed = [] } = {}) {
  const modifications = [];
  for (const [queryId, q] of conn.queries) {
    const r = runQuery(q.udfPath, q.args, conn.identity);
    const key = JSON.stringify(r);
    if (!force.has(queryId) && conn.lastResult.get(queryId) === key) continue;
    conn.lastResult.set(queryId, key);
    if (r.ok) {
      modifications.push({ type: "QueryUpdated", queryId, value: r.value, logLines: [], journal: null });
    } else {
      const m = { type: "QueryFailed", queryId, errorMessage: r.message, logLines: [], journal: null };
      if (r.data !== undefined) m.errorData = r.data;
      modifications.push(m);
    }
  }
  for (const queryId of removed) modifications.push({ type: "QueryRemoved", queryId });
  const start = conn.version;
  conn.version = end;
  send(conn, {
    type: "Transition",
    startVersion: { querySet: start.querySet, identity: start.identity, ts: u64ToWire(start.ts) },
    endVersion: { querySet: end.querySet, identity: end.identity, ts: u64ToWire(end.ts) },
    modifications,
    clientClockSkew: conn.clientClockSkew,
    serverTs: Number(nextTs()),
  });
}

function fatal(conn, error) {
  send(conn, { type: "FatalError", error });
  conn.ws.close(1008, error.slice(0, 100));
}

function handle(conn, msg) {
  switch (msg.type) {
    case "Connect": {
      conn.sessionId = msg.sessionId;
      // clientClockSkew = client clock - server clock at receipt, in ms.
      conn.clientClockSkew = typeof msg.clientTs === "number" ? msg.clientTs - Date.now() : null;
      if (msg.maxObservedTimestamp) conn.maxObserved = wireToU64(msg.maxObservedTimestamp);
      return;
    }
    case "ModifyQuerySet": {
      if (msg.baseVersion !== conn.version.querySet) {
        return fatal(conn, `InvalidQuerySetVersion: base ${msg.baseVersion} != ${conn.version.querySet}`);
      }
      const force = new Set();
      const removed = [];
      for (const m of msg.modifications) {
        if (m.type === "Add") {
          // args is a one-element array holding the Convex-JSON args object.
          conn.queries.set(m.queryId, { udfPath: canonicalUdfPath(m.udfPath), args: m.args[0] ?? {} });
          force.add(m.queryId);
        } else if (m.type === "Remove") {
          conn.queries.delete(m.queryId);
          conn.lastResult.delete(m.queryId);
          removed.push(m.queryId);
        }
      }
      return transition(conn, { ...conn.version, querySet: msg.newVersion, ts: committedTs }, { force, removed });
    }
    case "Authenticate": {
      if (msg.baseVersion !== conn.version.identity) {
        return fatal(conn, `InvalidIdentityVersion: base ${msg.baseVersion} != ${conn.version.identity}`);
      }
      let identity = null;
      if (msg.tokenType === "User") {
        let claims;
        try {
          claims = decodeJwtPayload(msg.value);
        } catch (e) {
          claims = null;
        }
        const expired = claims && typeof claims.exp === "number" && claims.exp * 1000 < Date.now();
        if (!claims || claims.reject === true || expired) {
          send(conn, {
            type: "AuthError",
            error: "Unauthenticated: token refused by the fake server",
            baseVersion: msg.baseVersion,
            authUpdateAttempted: true,
          });
          conn.ws.close(1000);
          return;
        }
        identity = claims;
      } else if (msg.tokenType === "Admin") {
        identity = msg.impersonating ?? { sub: "admin", iss: "admin" };
      }
      conn.identity = identity;
      return transition(conn, { ...conn.version, identity: msg.baseVersion + 1, ts: committedTs });
    }
    case "Mutation": {
      const path = canonicalUdfPath(msg.udfPath);
      const f = mutations[path];
      const args = msg.args[0] ?? {};
      if (!f) {
        return send(conn, {
          type: "MutationResponse", requestId: msg.requestId, success: false,
          result: `Could not find public function for '${path}'`, ts: null, logLines: [],
        });
      }
      let out;
      try {
        out = f(args, conn.identity);
      } catch (e) {
        const r = { type: "MutationResponse", requestId: msg.requestId, success: false, result: e.message, ts: null, logLines: [] };
        if (e.data !== undefined) r.errorData = e.data;
        return send(conn, r);
      }
      committedTs = nextTs();
      send(conn, {
        type: "MutationResponse", requestId: msg.requestId, success: true,
        result: out.value, ts: u64ToWire(committedTs), logLines: out.logLines ?? [],
      });
      // The write is visible to every subscriber: push a Transition to every
      // connection whose end ts is >= the mutation ts (the client resolves the
      // mutation only once it has seen such a Transition).
      for (const c of conns) if (c.ready) transition(c, { ...c.version, ts: committedTs });
      return;
    }
    case "Action": {
      const path = canonicalUdfPath(msg.udfPath);
      const f = actions[path];
      const args = msg.args[0] ?? {};
      if (!f) {
        return send(conn, { type: "ActionResponse", requestId: msg.requestId, success: false, result: `Could not find public function for '${path}'`, logLines: [] });
      }
      try {
        return send(conn, { type: "ActionResponse", requestId: msg.requestId, success: true, result: f(args, conn.identity), logLines: [] });
      } catch (e) {
        const r = { type: "ActionResponse", requestId: msg.requestId, success: false, result: e.message, logLines: [] };
        if (e.data !== undefined) r.errorData = e.data;
        return send(conn, r);
      }
    }
    case "Event":
      return; // client telemetry, ignored
    default:
      return fatal(conn, `Unknown client message type ${msg.type}`);
  }
}

// ---------------------------------------------------------------- server
const server = http.createServer((req, res) => {
  log({ http: `${req.method} ${req.url}` });
  res.writeHead(404, { "content-type": "text/plain" });
  res.end("only the sync WebSocket is served here\n");
});
const wss = new WebSocketServer({ noServer: true });
server.on("upgrade", (req, socket, head) => {
  const url = new URL(req.url, `http://${HOST}`);
  // Official npm client: /api/<npm version>/sync. Rust client: /api/sync plus
  // a "Convex-Client: rust-<version>" header. Accept both.
  const ok = /^\/api\/(\d+\.\d+\.\d+[^/]*\/)?sync$/.test(url.pathname);
  log({ upgrade: req.url, ok, headers: req.headers });
  if (!ok) {
    socket.write("HTTP/1.1 404 Not Found\r\n\r\n");
    socket.destroy();
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => wss.emit("connection", ws, req));
});

wss.on("connection", (ws, req) => {
  const conn = {
    id: ++connSeq, ws, ready: true, sessionId: null, clientClockSkew: null,
    version: { querySet: 0, identity: 0, ts: 0n },
    queries: new Map(), lastResult: new Map(), identity: null,
  };
  conns.add(conn);
  log({ conn: conn.id, event: "open", path: req.url });
  // WebSocket-level keepalive like the real server (5 s protocol pings).
  const wsPing = setInterval(() => ws.ping(), 5000);
  // The real server also sends {"type":"Ping"} after 15 s without any other
  // message; --json-ping-ms N sends one every N ms regardless (0 = off).
  const jsonPing = JSON_PING_MS > 0 ? setInterval(() => send(conn, { type: "Ping" }), JSON_PING_MS) : null;
  ws.on("message", (data) => {
    let msg;
    try {
      msg = JSON.parse(String(data));
    } catch (e) {
      log({ conn: conn.id, dir: "c->s", raw: String(data) });
      return fatal(conn, "WSMessageInvalidJson");
    }
    log({ conn: conn.id, dir: "c->s", msg });
    handle(conn, msg);
  });
  ws.on("close", (code, reason) => {
    conn.ready = false;
    conns.delete(conn);
    clearInterval(wsPing);
    if (jsonPing) clearInterval(jsonPing);
    log({ conn: conn.id, event: "close", code, reason: String(reason) });
  });
});

server.listen(PORT, HOST, () => {
  const { port } = server.address();
  console.log(`LISTENING http://${HOST}:${port}`);
});
function shutdown() {
  for (const c of conns) c.ws.terminate();
  server.close(() => {
    if (transcript) transcript.end(() => process.exit(0));
    else process.exit(0);
  });
}
process.on("SIGTERM", shutdown);
process.on("SIGINT", shutdown);
