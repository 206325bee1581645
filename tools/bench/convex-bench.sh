#!/usr/bin/env bash
# Our realtime client and the official JavaScript client, in one run, against the same
# reference sync server on 127.0.0.1: mutation round-trip latency (median, p99) and
# pipelined mutations per second, then the ratios (official ÷ ours for latency, ours ÷
# official for throughput: above 1 means ours is better).
# Usage: tools/bench/convex-bench.sh [BUILD_DIR]   (default build/dev, built with benchmarks)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/../ci/locate.sh"
bench="$build/bin/ConvexClientBench"
[ -x "$bench" ] || { echo "missing $bench (build with benchmarks)" >&2; exit 2; }
cache="${VESK_PEERS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vesk-peers}"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
out="$(mktemp)"
"$peers/run" convex-fake-server.mjs --port 0 --quiet >"$out" 2>/dev/null &
pids+=("$!")
url=""
for _ in $(seq 1 300); do
  url="$(sed -n 's/^LISTENING //p' "$out")"
  [ -n "$url" ] && break
  sleep 0.1
done
[ -n "$url" ] || { echo "reference server did not start" >&2; exit 1; }

# The driver runs from the peers cache so it finds the pinned npm packages.
cp "$here/convex-bench.mjs" "$cache/"
ours="$(VESK_CONVEX_BENCH_URL="$url" QT_QPA_PLATFORM=offscreen "$bench" | tee /dev/stderr | tail -n 1)"
theirs="$(cd "$cache" && node convex-bench.mjs "$url")"
node -e '
const a = JSON.parse(process.argv[1]), b = JSON.parse(process.argv[2]);
const row = (x) => `${x.client.padEnd(12)} median ${x.median_us.toFixed(0).padStart(6)} us   p99 ${x.p99_us.toFixed(0).padStart(6)} us   pipelined ${String(x.pipelined_per_s).padStart(7)} mutations/s`;
console.log(row(a)); console.log(row(b));
console.log(`ratio (official/ours latency, ours/official throughput): median ${(b.median_us / a.median_us).toFixed(2)}x  p99 ${(b.p99_us / a.p99_us).toFixed(2)}x  pipelined ${(a.pipelined_per_s / b.pipelined_per_s).toFixed(2)}x`);
' "$ours" "$theirs"
