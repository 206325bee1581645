// The official client's side of tools/bench/convex-bench.sh: the same mutation round trips
// against the same server. Prints one JSON line like ConvexClientBench.
//   node convex-bench.mjs http://127.0.0.1:PORT
import { ConvexClient } from "convex/browser";
import WebSocket from "ws";

const url = process.argv[2];
if (!url || !/^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?\/?$/.test(url)) {
  console.error("usage: node convex-bench.mjs http://127.0.0.1:PORT (loopback only)");
  process.exit(2);
}
const quiet = { logVerbose() {}, log() {}, warn() {}, error() {} };
const client = new ConvexClient(url, { webSocketConstructor: WebSocket, unsavedChangesWarning: false, logger: quiet });
await client.mutation("peer/items:clear", {});

const rounds = 1000;
for (let i = 0; i < 50; i++) await client.mutation("peer/items:add", { body: "bench" }); // warm-up
const cpuBefore = process.cpuUsage();
const latencies = [];
for (let i = 0; i < rounds; i++) {
  const t = process.hrtime.bigint();
  await client.mutation("peer/items:add", { body: "bench" });
  latencies.push(Number(process.hrtime.bigint() - t) / 1000);
}
latencies.sort((a, b) => a - b);

const batch = 1000, batches = 5;
let seconds = 0;
for (let b = 0; b < batches; b++) {
  const t = process.hrtime.bigint();
  await Promise.all(Array.from({ length: batch }, () => client.mutation("peer/items:add", { body: "bench" })));
  seconds += Number(process.hrtime.bigint() - t) / 1e9;
}
const cpu = process.cpuUsage(cpuBefore);
const out = {
  client: "convex-npm",
  median_us: latencies[Math.floor(rounds / 2)],
  p99_us: latencies[Math.min(rounds - 1, Math.floor((rounds * 99) / 100))],
  pipelined_per_s: Math.round((batch * batches) / seconds),
  cpu_us_per_mutation: (cpu.user + cpu.system) / (rounds + batch * batches),
};
console.log(JSON.stringify(out));
await client.close();
process.exit(0);
