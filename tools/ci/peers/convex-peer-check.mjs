#!/usr/bin/env node
// Runs the OFFICIAL Convex client (npm package `convex`, ConvexClient from
// "convex/browser") against a sync server at the given URL and checks that
// queries, mutations, actions, errors and authentication round-trip.
// Every WebSocket message in both directions is logged as seen by the client.
//
// Usage:
//   tools/ci/peers/run convex-peer-check.mjs http://127.0.0.1:PORT   (installs the pinned packages once)
//   node convex-peer-check.mjs http://127.0.0.1:PORT [--transcript out.jsonl] [--verbose]
//
// The server must implement the "peer contract": queries peer/items:list, peer/items:count,
// peer/auth:whoami, peer/items:broken, peer/legacy (default export);
// mutations peer/items:add, peer/items:clear, peer/items:fail; actions
// peer/echo:echo, peer/items:shout, peer/items:failAction. Tokens are JWTs
// (unsigned is fine for a fake); a payload with "reject": true must be refused
// with AuthError.
// Exit code 0 only if every check passed. Last line: "N passed, N failed".

import WebSocket from "ws";
import fs from "node:fs";
import { ConvexClient } from "convex/browser";
import { ConvexError } from "convex/values";

const argv = process.argv.slice(2);
const url = argv.find((a) => !a.startsWith("--"));
if (!url) {
  console.error("usage: node convex-peer-check.mjs http://127.0.0.1:PORT [--transcript file] [--verbose]");
  process.exit(2);
}
const host = new URL(url).hostname;
if (!["127.0.0.1", "localhost", "::1", "[::1]"].includes(host)) {
  console.error(`refusing to connect to ${host}: loopback only`);
  process.exit(2);
}
const ti = argv.indexOf("--transcript");
const transcriptPath = ti !== -1 ? argv[ti + 1] : null;
const VERBOSE = argv.includes("--verbose");

// ------------------------------------------------------------ wire logging
const wire = []; // {n, dir, msg}
let socketCount = 0;
const out = transcriptPath ? fs.createWriteStream(transcriptPath, { flags: "w" }) : null;
function record(entry) {
  wire.push(entry);
  const line = JSON.stringify({ t: new Date().toISOString(), ...entry });
  if (out) out.write(line + "\n");
  if (VERBOSE) console.error(line);
}
class LoggingWebSocket extends WebSocket {
  constructor(address, ...rest) {
    super(address, ...rest);
    const sock = ++socketCount;
    this.sock = sock;
    record({ sock, event: "construct", url: String(address) });
    this.on("open", () => record({ sock, event: "open" }));
    this.on("message", (data) => record({ sock, dir: "s->c", msg: JSON.parse(String(data)) }));
    this.on("close", (code, reason) => record({ sock, event: "close", code, reason: String(reason) }));
  }
  send(data, ...rest) {
    record({ sock: this.sock, dir: "c->s", msg: JSON.parse(String(data)) });
    return super.send(data, ...rest);
  }
}

// ------------------------------------------------------------ helpers
let passed = 0;
let failed = 0;
function check(name, cond, detail) {
  if (cond) {
    passed++;
    console.log(`ok   - ${name}`);
  } else {
    failed++;
    console.log(`FAIL - ${name}${detail !== undefined ? `: ${typeof detail === "string" ? detail : safe(detail)}` : ""}`);
  }
}
function safe(v) {
  return JSON.stringify(v, (_k, x) =>
    typeof x === "bigint" ? `${x}n` : x instanceof ArrayBuffer ? `bytes[${[...new Uint8Array(x)]}]` : x,
  );
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(pred, ms = 5000, step = 20) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (pred()) return true;
    await sleep(step);
  }
  return pred();
}
const b64url = (o) => Buffer.from(JSON.stringify(o)).toString("base64url");
function jwt(claims) {
  const now = Math.floor(Date.now() / 1000);
  return [b64url({ alg: "none", typ: "JWT" }), b64url({ iss: "https://peer.test", iat: now, exp: now + 3600, ...claims }), "sig"].join(".");
}
const sentOfType = (type) => wire.filter((w) => w.dir === "c->s" && w.msg.type === type).map((w) => w.msg);
const recvOfType = (type) => wire.filter((w) => w.dir === "s->c" && w.msg.type === type).map((w) => w.msg);
function sameValue(a, b) {
  if (typeof a === "number" && typeof b === "number") return Object.is(a, b);
  if (typeof a === "bigint" || typeof b === "bigint") return a === b;
  if (a instanceof ArrayBuffer && b instanceof ArrayBuffer) {
    const x = new Uint8Array(a), y = new Uint8Array(b);
    return x.length === y.length && x.every((v, i) => v === y[i]);
  }
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v, i) => sameValue(v, b[i]));
  if (a && b && typeof a === "object" && typeof b === "object") {
    const ka = Object.keys(a).sort(), kb = Object.keys(b).sort();
    return sameValue(ka, kb) && ka.every((k) => sameValue(a[k], b[k]));
  }
  return a === b;
}
async function step(name, fn) {
  try {
    await fn();
  } catch (e) {
    check(`${name} (threw)`, false, e && e.stack ? e.stack.split("\n").slice(0, 3).join(" | ") : String(e));
  }
}

// ------------------------------------------------------------ the run
const quietLogger = { logVerbose() {}, log() {}, warn() {}, error() {} };
const verboseLogger = {
  logVerbose: (...a) => console.error("[convex verbose]", ...a),
  log: (...a) => console.error("[convex]", ...a),
  warn: (...a) => console.error("[convex warn]", ...a),
  error: (...a) => console.error("[convex error]", ...a),
};
const client = new ConvexClient(url, {
  webSocketConstructor: LoggingWebSocket,
  unsavedChangesWarning: false,
  logger: VERBOSE ? verboseLogger : quietLogger,
  verbose: VERBOSE,
});

const last = {}; // latest value seen by each subscription
const errors = {};
function watch(name, fnName) {
  return client.onUpdate(
    fnName,
    {},
    (v) => {
      last[name] = v;
    },
    (e) => {
      errors[name] = e;
    },
  );
}

const watchdog = setTimeout(() => {
  console.log("FAIL - overall timeout (60 s)");
  console.log(`${passed} passed, ${failed + 1} failed`);
  process.exit(1);
}, 60000);

await step("connect + clear", async () => {
  await client.mutation("peer/items:clear", {});
  const first = wire.find((w) => w.event === "construct");
  check("WebSocket URL is <deployment>/api/<version>/sync", first && /^ws:\/\/[^/]+\/api\/\d+\.\d+\.\d+[^/]*\/sync$/.test(first.url), first && first.url);
  const connect = sentOfType("Connect")[0];
  check(
    "first message is Connect{sessionId uuid, connectionCount 0, lastCloseReason InitialConnect, clientTs}",
    wire.find((w) => w.dir === "c->s").msg.type === "Connect" &&
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(connect.sessionId) &&
      connect.connectionCount === 0 && connect.lastCloseReason === "InitialConnect" && typeof connect.clientTs === "number",
    connect,
  );
});

await step("query subscription", async () => {
  watch("list", "peer/items:list");
  watch("count", "peer/items:count");
  watch("legacy", "peer/legacy.js"); // canonicalised by the client to "peer/legacy:default"
  check("list initial value []", await until(() => Array.isArray(last.list) && last.list.length === 0), last.list);
  check("count initial value {n: 0n} (int64 via $integer)", await until(() => last.count && last.count.n === 0n), last.count);
  check("default-export query answered", await until(() => last.legacy === "default export"), last.legacy);
  const adds = sentOfType("ModifyQuerySet").flatMap((m) => m.modifications).filter((m) => m.type === "Add");
  check("Add carries canonical udfPath 'peer/legacy:default'", adds.some((a) => a.udfPath === "peer/legacy:default"), adds.map((a) => a.udfPath));
  check("Add args is a one-element array [{}]", adds.every((a) => Array.isArray(a.args) && a.args.length === 1), adds[0]);
});

await step("mutation", async () => {
  const id = await client.mutation("peer/items:add", { body: "hello" });
  check("mutation result", typeof id === "string" && id.length > 0, id);
  // By the time the promise resolves, the subscriptions reflect the write.
  check("list reflects the mutation when it resolves", Array.isArray(last.list) && last.list.some((x) => x.body === "hello"), last.list);
  check("count is 1n", await until(() => last.count && last.count.n === 1n), last.count);
  const m = sentOfType("Mutation").find((x) => x.udfPath === "peer/items:add");
  check("Mutation{requestId, udfPath, args:[{body}]}", m && Number.isInteger(m.requestId) && m.args.length === 1 && m.args[0].body === "hello", m);
  const r = recvOfType("MutationResponse").find((x) => x.requestId === m.requestId);
  check("MutationResponse.ts is base64 of 8 bytes", r && typeof r.ts === "string" && Buffer.from(r.ts, "base64").length === 8, r);
});

await step("action", async () => {
  const s = await client.action("peer/items:shout", { text: "hello" });
  check("action result", s === "HELLO", s);
  const special = {
    big: 2n ** 40n + 5n,
    neg: -1n,
    bytes: new Uint8Array([0, 1, 2, 255]).buffer,
    nan: NaN,
    inf: Infinity,
    ninf: -Infinity,
    negzero: -0,
    plain: 1.5,
    nested: { arr: [1, "a", null, true, { z: 1, a: 2 }] },
  };
  const echoed = await client.action("peer/echo:echo", special);
  check("Convex values round-trip through an action (int64, bytes, NaN, ±Inf, -0)", sameValue(echoed, special), safe(echoed));
  const a = sentOfType("Action").find((x) => x.udfPath === "peer/echo:echo");
  const enc = a && a.args[0];
  check(
    "wire encoding of special values",
    enc && enc.big.$integer === "BQAAAAABAAA=" && enc.neg.$integer === "//////////8=" && enc.bytes.$bytes === "AAEC/w==" &&
      enc.nan.$float === "AAAAAAAA+H8=" && enc.inf.$float === "AAAAAAAA8H8=" && enc.ninf.$float === "AAAAAAAA8P8=" && enc.negzero.$float === "AAAAAAAAAIA=" && enc.plain === 1.5,
    enc,
  );
  check("object keys are sent sorted", enc && JSON.stringify(Object.keys(enc)) === JSON.stringify(Object.keys(enc).sort()), enc && Object.keys(enc));
});

await step("errors", async () => {
  try {
    await client.mutation("peer/items:fail", {});
    check("failing mutation rejects", false);
  } catch (e) {
    check("failing mutation rejects with ConvexError carrying errorData", e instanceof ConvexError && e.data && e.data.code === "E_PEER" && e.data.n === 7n, { name: e.name, data: e.data, message: e.message });
  }
  try {
    await client.action("peer/items:failAction", {});
    check("failing action rejects", false);
  } catch (e) {
    check("failing action without errorData rejects with plain Error", !(e instanceof ConvexError) && /boom/.test(e.message), e.message);
  }
  watch("broken", "peer/items:broken");
  check("failing query reaches onError as ConvexError with data", await until(() => errors.broken instanceof ConvexError && errors.broken.data.code === "E_BROKEN"), errors.broken && errors.broken.message);
});

await step("auth: token accepted, then refreshed", async () => {
  watch("who", "peer/auth:whoami");
  check("whoami is null before auth", await until(() => "who" in last && last.who === null), last.who);
  const changes = [];
  const fetches = [];
  client.setAuth(
    async ({ forceRefreshToken }) => {
      fetches.push(forceRefreshToken);
      return jwt({ sub: "user-1", n: fetches.length }); // a different token on each fetch
    },
    (isAuth) => changes.push(isAuth),
  );
  check("onChange(true) after the server confirms", await until(() => changes.includes(true)), changes);
  check("whoami sees subject user-1", await until(() => last.who && last.who.subject === "user-1"), last.who);
  const auths = sentOfType("Authenticate");
  check("Authenticate{tokenType User, value, baseVersion 0}", auths[0] && auths[0].tokenType === "User" && auths[0].baseVersion === 0 && typeof auths[0].value === "string", auths[0]);
  check("after confirmation the client fetches a fresh token (forceRefreshToken) and re-authenticates with baseVersion 1", await until(() => sentOfType("Authenticate").some((a) => a.baseVersion === 1)), { fetches, auths: sentOfType("Authenticate").map((a) => a.baseVersion) });
  check("fetchToken calls: first cached (false), then forced (true)", fetches[0] === false && fetches[1] === true, fetches);
  const tr = recvOfType("Transition").find((t) => t.endVersion.identity === 1);
  check("server confirmed with a Transition whose identity went 0 -> 1", tr && tr.startVersion.identity === 0, tr);
});

await step("auth: AuthError -> reconnect with a fresh token", async () => {
  const before = socketCount;
  const changes = [];
  let calls = 0;
  client.setAuth(
    async () => {
      calls++;
      return calls === 1 ? jwt({ sub: "user-2", reject: true }) : jwt({ sub: "user-2", n: calls });
    },
    (isAuth) => changes.push(isAuth),
  );
  check("AuthError received", await until(() => recvOfType("AuthError").length > 0), recvOfType("AuthError"));
  check("client opened a new socket", await until(() => socketCount > before, 8000), socketCount);
  check("whoami sees subject user-2 after reconnect", await until(() => last.who && last.who.subject === "user-2", 8000), last.who);
  check("onChange(true) for the new config", changes.includes(true), changes);
  const mine = wire.filter((w) => w.sock === socketCount && w.dir === "c->s").map((w) => w.msg);
  const types = mine.map((m) => m.type);
  check("reconnect sends Connect, Authenticate(baseVersion 0), ModifyQuerySet(0->1, all queries)", types[0] === "Connect" && types[1] === "Authenticate" && mine[1].baseVersion === 0 && types[2] === "ModifyQuerySet" && mine[2].baseVersion === 0 && mine[2].newVersion === 1, mine.slice(0, 3));
  check("reconnect Connect: same sessionId, connectionCount >= 1, lastCloseReason string|null, maxObservedTimestamp set", mine[0].sessionId === sentOfType("Connect")[0].sessionId && mine[0].connectionCount >= 1 && (mine[0].lastCloseReason === null || typeof mine[0].lastCloseReason === "string") && typeof mine[0].maxObservedTimestamp === "string", mine[0]);
  check("re-subscribed every live query", mine[2] && mine[2].modifications.filter((m) => m.type === "Add").length >= 5, mine[2] && mine[2].modifications.length);
});

await step("auth: sign out", async () => {
  const changes = [];
  const noneBefore = sentOfType("Authenticate").filter((a) => a.tokenType === "None").length;
  client.setAuth(async () => null, (isAuth) => changes.push(isAuth));
  check("setAuth(() => null): onChange(false)", await until(() => changes.includes(false)), changes);
  await sleep(200);
  const noneAfterSetAuth = sentOfType("Authenticate").filter((a) => a.tokenType === "None").length;
  // convex 1.48.0: the token fetch pauses the socket, and the clearAuth done
  // while paused is never sent, so the server keeps the old identity. Report it.
  console.log(`info - setAuth(() => null) sent ${noneAfterSetAuth - noneBefore} Authenticate{None} (1.48.0 sends 0)`);
  client.client.clearAuth(); // BaseConvexClient.clearAuth: tells the server now
  check("clearAuth(): Authenticate{tokenType None, baseVersion}", await until(() => sentOfType("Authenticate").some((a) => a.tokenType === "None" && Number.isInteger(a.baseVersion))), sentOfType("Authenticate").map((a) => a.tokenType));
  check("whoami back to null", await until(() => last.who === null), last.who);
});

await step("unsubscribe", async () => {
  const unsub = client.onUpdate("peer/items:count", { extra: 1 }, () => {});
  await until(() => sentOfType("ModifyQuerySet").some((m) => m.modifications.some((x) => x.type === "Add" && x.args[0].extra === 1)));
  const add = sentOfType("ModifyQuerySet").flatMap((m) => m.modifications).find((x) => x.type === "Add" && x.args[0].extra === 1);
  unsub();
  check("Remove sent for the unsubscribed query", await until(() => sentOfType("ModifyQuerySet").some((m) => m.modifications.some((x) => x.type === "Remove" && x.queryId === add.queryId))));
  check("server answered QueryRemoved", await until(() => recvOfType("Transition").some((t) => t.modifications.some((x) => x.type === "QueryRemoved" && x.queryId === add.queryId))));
});

await step("versions are consistent", async () => {
  // Each Transition on a socket starts where the previous one ended.
  let ok = true;
  const bySock = new Map();
  for (const w of wire) {
    if (w.dir !== "s->c" || w.msg.type !== "Transition") continue;
    const prev = bySock.get(w.sock);
    const s = w.msg.startVersion;
    if (prev && (prev.querySet !== s.querySet || prev.identity !== s.identity || prev.ts !== s.ts)) ok = false;
    if (!prev && (s.querySet !== 0 || s.identity !== 0 || s.ts !== "AAAAAAAAAAA=")) ok = false;
    bySock.set(w.sock, w.msg.endVersion);
  }
  check("Transition chains: startVersion == previous endVersion; first starts at {0, 0, ts 0}", ok);
});

clearTimeout(watchdog);
await client.close();
if (out) await new Promise((r) => out.end(r));
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
