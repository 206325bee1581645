#!/usr/bin/env node
// Points the official PostHog JS clients at a local HTTP server on 127.0.0.1
// and records every request they send (method, path, headers, decoded body).
//   1. posthog-node (server-side, stateless: distinct id passed per call)
//   2. @posthog/core's PostHogCore (the stateful core that the lite/mobile
//      clients build on: anonymous id, identify, reset) with in-memory storage.
// Usage: node posthog-capture.mjs [--transcript transcripts/posthog-requests.jsonl]
// Run it through ./run, which installs the pinned packages. Traffic goes to 127.0.0.1 only.

import http from "node:http";
import zlib from "node:zlib";
import fs from "node:fs";
import { PostHog } from "posthog-node";
import { PostHogCore } from "@posthog/core";

const argv = process.argv.slice(2);
const ti = argv.indexOf("--transcript");
const transcriptPath = ti !== -1 ? argv[ti + 1] : "transcripts/posthog-requests.jsonl";
const out = fs.createWriteStream(transcriptPath, { flags: "w" });
const requests = [];
let phase = "init";

// v2-style /flags answer: per-flag detail objects (no typed "value" field).
const FLAGS_RESPONSE = {
  flags: {
    "beta-ui": {
      key: "beta-ui", enabled: true, variant: null,
      reason: { code: "condition_match", condition_index: 0, description: "Matched condition set 1" },
      metadata: { id: 11, version: 3, payload: '{"color":"blue"}', description: null },
    },
    "checkout-exp": {
      key: "checkout-exp", enabled: true, variant: "test",
      reason: { code: "condition_match", condition_index: 0, description: "Matched condition set 1" },
      metadata: { id: 12, version: 1, payload: null, description: null },
    },
    "off-flag": {
      key: "off-flag", enabled: false, variant: null,
      reason: { code: "no_condition_match", condition_index: null, description: "No matching condition set" },
      metadata: { id: 13, version: 1, payload: null, description: null },
    },
  },
  errorsWhileComputingFlags: false,
  requestId: "0f0e0d0c-0000-4000-8000-000000000001",
};

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on("data", (c) => chunks.push(c));
  req.on("end", () => {
    let raw = Buffer.concat(chunks);
    const gz = req.headers["content-encoding"] === "gzip";
    if (gz) raw = zlib.gunzipSync(raw);
    let body = raw.toString("utf8");
    try {
      body = body ? JSON.parse(body) : null;
    } catch {}
    const entry = {
      phase, method: req.method, url: req.url,
      headers: {
        "content-type": req.headers["content-type"],
        "content-encoding": req.headers["content-encoding"],
        "user-agent": req.headers["user-agent"],
      },
      body,
    };
    requests.push(entry);
    out.write(JSON.stringify({ t: new Date().toISOString(), ...entry }) + "\n");
    const path = req.url.split("?")[0];
    if (path === "/flags/" || path === "/flags" || path === "/decide/") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify(FLAGS_RESPONSE));
    } else if (path === "/batch/" || path === "/batch" || path === "/i/v0/e/" || path === "/capture/") {
      res.writeHead(200, { "content-type": "application/json" });
      res.end(JSON.stringify({ status: 1 }));
    } else {
      res.writeHead(404, { "content-type": "application/json" });
      res.end("{}");
    }
  });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const host = `http://127.0.0.1:${server.address().port}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// ------------------------------------------------ 1. posthog-node
phase = "node";
const ph = new PostHog("phc_test_project_token", { host, flushAt: 50, flushInterval: 0 });
ph.capture({
  distinctId: "user-42",
  event: "link_saved",
  properties: { source: "clipboard", count: 3 },
  timestamp: new Date("2026-01-02T03:04:05.678Z"),
});
ph.identify({ distinctId: "user-42", properties: { $set: { email: "a@example.test" }, $set_once: { first_seen: "2026-01-01" } } });
ph.alias({ distinctId: "user-42", alias: "anon-7" });
await ph.flush();
phase = "node-flags";
const flagValue = await ph.getFeatureFlag("checkout-exp", "user-42");
const enabled = await ph.isFeatureEnabled("beta-ui", "user-42");
const payload = await ph.getFeatureFlagPayload("beta-ui", "user-42");
const all = await ph.getAllFlags("user-42");
await ph.flush(); // sends the $feature_flag_called events
await ph.shutdown();
console.log("node: getFeatureFlag(checkout-exp) =", flagValue, "; isFeatureEnabled(beta-ui) =", enabled, "; payload =", JSON.stringify(payload), "; getAllFlags =", JSON.stringify(all));

// ------------------------------------------------ 2. stateful core
class MemoryPostHog extends PostHogCore {
  constructor(key, opts) {
    super(key, opts);
    this.store = {};
    this.setupBootstrap?.(opts);
  }
  getPersistedProperty(k) {
    return this.store[k];
  }
  setPersistedProperty(k, v) {
    if (v === null) delete this.store[k];
    else this.store[k] = v;
  }
  fetch(url, options) {
    return fetch(url, options);
  }
  getLibraryId() {
    return "peer-capture";
  }
  getLibraryVersion() {
    return "0.0.0";
  }
  getCustomUserAgent() {
    return "peer-capture/0.0.0";
  }
}
phase = "core-flags-on-start";
const core = new MemoryPostHog("phc_test_project_token", { host, flushAt: 50, flushInterval: 0, preloadFeatureFlags: true, disableCompression: true });
await sleep(300);
phase = "core";
const anon1 = core.getDistinctId();
core.capture("app_opened", { window: "main" });
core.identify("user-42", { $set: { email: "a@example.test" }, $set_once: { first_seen: "2026-01-01" } });
await sleep(200);
core.capture("link_saved", { source: "drop" });
const afterIdentify = core.getDistinctId();
await core.flush();
phase = "core-reset";
core.reset();
const anon2 = core.getDistinctId();
core.capture("after_reset", {});
await sleep(200);
await core.flush();
await core.shutdown();
console.log(`core: anonymous id ${anon1} -> identify -> ${afterIdentify} -> reset -> ${anon2}`);

server.close();
await new Promise((r) => out.end(r));
console.log(`${requests.length} requests recorded in ${transcriptPath}`);
