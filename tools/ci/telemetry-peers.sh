#!/usr/bin/env bash
# Records what the official analytics and error-reporting clients send (on 127.0.0.1 only) and
# replays it against our fake servers. Usage: tools/ci/telemetry-peers.sh [build-dir]
set -euo pipefail
source "$(cd "$(dirname "$0")" && pwd)/locate.sh"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$peers/run" posthog-capture.mjs --transcript "$out/posthog.jsonl"
"$peers/run" sentry-capture.mjs --transcript "$out/sentry.jsonl"
# The replay skips when it finds no transcript, so check that both were written.
test -s "$out/posthog.jsonl" && test -s "$out/sentry.jsonl"
VESK_PEER_TRANSCRIPTS="$out" QT_QPA_PLATFORM=offscreen "$build/bin/VeskAPI_telemetry_tests" --gtest_filter='PeerTranscripts.*'
