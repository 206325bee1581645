#!/usr/bin/env node
// Points the official Sentry SDK (@sentry/node) at a local HTTP server on
// 127.0.0.1 through its DSN and records what it sends: the envelope request
// (path, query, headers) and the parsed envelope (header line, item headers,
// event JSON) for a captured message and a captured exception carrying tags,
// user context and breadcrumbs.
// Usage: node sentry-capture.mjs [--transcript transcripts/sentry-envelopes.jsonl]
// Run it through ./run, which installs the pinned packages. Traffic goes to 127.0.0.1 only.

import http from "node:http";
import zlib from "node:zlib";
import fs from "node:fs";
import * as Sentry from "@sentry/node";

const argv = process.argv.slice(2);
const ti = argv.indexOf("--transcript");
const transcriptPath = ti !== -1 ? argv[ti + 1] : "transcripts/sentry-envelopes.jsonl";
const out = fs.createWriteStream(transcriptPath, { flags: "w" });
let count = 0;

// An envelope: header line, then per item an item-header line and a payload
// (length-delimited when the item header has "length", else up to newline).
function parseEnvelope(buf) {
  let pos = 0;
  const line = () => {
    let end = buf.indexOf(10, pos);
    if (end === -1) end = buf.length;
    const s = buf.subarray(pos, end).toString("utf8");
    pos = end + 1;
    return s;
  };
  const header = JSON.parse(line());
  const items = [];
  while (pos < buf.length) {
    const ih = line();
    if (ih === "") continue;
    const itemHeader = JSON.parse(ih);
    let payload;
    if (typeof itemHeader.length === "number") {
      payload = buf.subarray(pos, pos + itemHeader.length).toString("utf8");
      pos += itemHeader.length + 1;
    } else {
      payload = line();
    }
    let parsed = payload;
    try {
      parsed = JSON.parse(payload);
    } catch {}
    items.push({ itemHeader, payload: parsed });
  }
  return { header, items };
}

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    let raw = Buffer.concat(chunks);
    const enc = req.headers["content-encoding"];
    if (enc === "gzip") raw = zlib.gunzipSync(raw);
    else if (enc === "deflate") raw = zlib.inflateSync(raw);
    else if (enc === "br") raw = zlib.brotliDecompressSync(raw);
    const entry = {
      method: req.method,
      url: req.url,
      headers: {
        "content-type": req.headers["content-type"],
        "content-encoding": enc,
        "user-agent": req.headers["user-agent"],
        "x-sentry-auth": req.headers["x-sentry-auth"],
      },
      raw: raw.toString("utf8"),
      envelope: parseEnvelope(raw),
    };
    count++;
    out.write(JSON.stringify({ t: new Date().toISOString(), ...entry }) + "\n");
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({ id: entry.envelope.header.event_id ?? null }));
  });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const port = server.address().port;
const dsn = `http://0123456789abcdef0123456789abcdef@127.0.0.1:${port}/4242`;

Sentry.init({
  dsn,
  release: "desktop@1.2.3",
  environment: "test",
  sendClientReports: false,
  // Keep the payload to what a desktop client would send: no tracing.
  tracesSampleRate: undefined,
});
Sentry.setUser({ id: "user-42", email: "a@example.test", username: "ann" });
Sentry.setTag("area", "sync");
Sentry.setTags({ build: "ci", channel: "beta" });
Sentry.setContext("app", { window_count: 2 });
Sentry.addBreadcrumb({ category: "ui.click", message: "Save button", level: "info", data: { id: "save" } });
Sentry.addBreadcrumb({ category: "navigation", message: "Opened library", level: "info" });
Sentry.captureMessage("Sync stalled", "warning");
Sentry.withScope((scope) => {
  scope.setTag("op", "upload");
  scope.setExtra("attempt", 3);
  Sentry.captureException(new Error("upload failed: 503"));
});
await Sentry.flush(3000);
await Sentry.close(2000);
server.close();
await new Promise((r) => out.end(r));
console.log(`${count} envelope requests recorded in ${transcriptPath} (DSN ${dsn})`);
