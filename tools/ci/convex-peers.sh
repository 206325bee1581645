#!/usr/bin/env bash
# The realtime client against its peers, all on 127.0.0.1:
#  1. the official client's peer check against our fake deployment (all checks must pass);
#  2. our client's integration tests against our fake and against the reference server.
# Usage: tools/ci/convex-peers.sh [BUILD_DIR]   (default build/dev; must hold a built tree)
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/locate.sh"
run="$peers/run"

fake_bin="$build/bin/convex-fake-deployment"
tests_bin="$build/bin/convex_tests"
for f in "$fake_bin" "$tests_bin"; do
  [ -x "$f" ] || { echo "missing $f (build first)" >&2; exit 2; }
done

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# Starts a server that prints "LISTENING <url>"; sets $url.
start_server() {
  local out
  out="$(mktemp)"
  "$@" >"$out" 2>/dev/null &
  pids+=("$!")
  for _ in $(seq 1 300); do
    url="$(sed -n 's/^LISTENING //p' "$out")"
    [ -n "$url" ] && return 0
    sleep 0.1
  done
  echo "server did not start: $*" >&2
  exit 1
}

echo "== official client against our fake deployment"
QT_QPA_PLATFORM=offscreen start_server "$fake_bin"
"$run" convex-peer-check.mjs "$url"

echo "== our client against our fake deployment and the reference server"
start_server "$run" convex-fake-server.mjs --port 0 --quiet
QT_QPA_PLATFORM=offscreen VESK_CONVEX_REFERENCE_URL="$url" "$tests_bin" --gtest_filter='Servers/*'
