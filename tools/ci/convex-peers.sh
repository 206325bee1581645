#!/usr/bin/env bash
# The realtime client against its peers, all on 127.0.0.1:
#  1. the official client's peer check against our fake deployment and against the local
#     development backend (all checks must pass);
#  2. our client's integration tests against our fake and against the reference server.
# Usage: tools/ci/convex-peers.sh [BUILD_DIR]   (default build/dev; must hold a built tree)
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/locate.sh"
run="$peers/run"

fake_bin="$build/bin/convex-fake-deployment"
devbackend_bin="$build/bin/vesk-devbackend"
tests_bin="$build/bin/convex_tests"
for f in "$fake_bin" "$devbackend_bin" "$tests_bin"; do
  [ -x "$f" ] || { echo "missing $f (build first)" >&2; exit 2; }
done

pids=()
dirs=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for d in "${dirs[@]}"; do rm -rf "$d"; done
}
trap cleanup EXIT

# Starts a server that prints "LISTENING <url>"; sets $url.
start_server() {
  local out
  out="$(mktemp)"
  dirs+=("$out")
  "$@" >"$out" 2>/dev/null &
  pids+=("$!")
  for _ in $(seq 1 300); do
    # "LISTENING <url>", or the development backend's JSON line with its "url".
    url="$(sed -n -e 's/^LISTENING //p' -e 's/^{.*"url":"\([^"]*\)".*}$/\1/p' "$out")"
    [ -n "$url" ] && return 0
    sleep 0.1
  done
  echo "server did not start: $*" >&2
  exit 1
}

echo "== official client against our fake deployment"
QT_QPA_PLATFORM=offscreen start_server "$fake_bin"
"$run" convex-peer-check.mjs "$url"

echo "== official client against the local development backend"
data="$(mktemp -d)"
dirs+=("$data")
QT_QPA_PLATFORM=offscreen start_server "$devbackend_bin" --port 0 --data-dir "$data" --peer-functions
"$run" convex-peer-check.mjs "$url"

echo "== our client against our fake deployment and the reference server"
start_server "$run" convex-fake-server.mjs --port 0 --quiet
QT_QPA_PLATFORM=offscreen VESK_CONVEX_REFERENCE_URL="$url" "$tests_bin" --gtest_filter='Servers/*'
