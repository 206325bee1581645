#!/usr/bin/env bash
# Our realtime client and the official JavaScript client, in one run, against the same
# reference sync server on 127.0.0.1: mutation round-trip latency (median, p99) and
# pipelined mutations per second and each side's CPU per mutation, then the ratios (official ÷
# ours for latency and CPU, ours ÷ official for throughput: above 1 means ours is better).
# The sides take turns, each round starting with the other one, so neither always meets a
# fresher server or a quieter machine.
# Usage: tools/bench/convex-bench.sh [BUILD_DIR] [ROUNDS]   (default build/bench, 3 rounds)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
set -- "${1:-build/bench}" "${@:2}"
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
run_ours() { VESK_CONVEX_BENCH_URL="$url" QT_QPA_PLATFORM=offscreen "$bench" 2>/dev/null | tail -n 1; }
run_theirs() { (cd "$cache" && node convex-bench.mjs "$url"); }
rounds="${2:-3}"
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    order="ours first"; ours="$(run_ours)"; theirs="$(run_theirs)"
  else
    order="official first"; theirs="$(run_theirs)"; ours="$(run_ours)"
  fi
  echo "round $round ($order), load $(cut -d' ' -f1-3 /proc/loadavg)"
  node -e '
const a = JSON.parse(process.argv[1]), b = JSON.parse(process.argv[2]);
const row = (x) => `${x.client.padEnd(12)} median ${x.median_us.toFixed(0).padStart(6)} us   p99 ${x.p99_us.toFixed(0).padStart(6)} us   pipelined ${String(x.pipelined_per_s).padStart(7)} mutations/s   cpu ${x.cpu_us_per_mutation.toFixed(1).padStart(6)} us/mutation`;
console.log(row(a)); console.log(row(b));
console.log(`ratio (official/ours latency and cpu, ours/official throughput): median ${(b.median_us / a.median_us).toFixed(2)}x  p99 ${(b.p99_us / a.p99_us).toFixed(2)}x  pipelined ${(a.pipelined_per_s / b.pipelined_per_s).toFixed(2)}x  cpu ${(b.cpu_us_per_mutation / a.cpu_us_per_mutation).toFixed(2)}x`);
' "$ours" "$theirs"
done
