#!/usr/bin/env bash
# Records what the official analytics and error-reporting clients send (on 127.0.0.1 only) and
# replays it against our fake servers. Usage: tools/ci/telemetry-peers.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build/dev}"
peers="${VESK_PEERS_SCRIPTS:-/work/shared/peers}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$peers/run" posthog-capture.mjs --transcript "$out/posthog.jsonl"
"$peers/run" sentry-capture.mjs --transcript "$out/sentry.jsonl"
VESK_PEER_TRANSCRIPTS="$out" QT_QPA_PLATFORM=offscreen \
    "$build/bin/VeskAPI_telemetry_tests" --gtest_filter='PeerTranscripts.*' --gtest_fail_if_no_test_selected 2>/dev/null ||
VESK_PEER_TRANSCRIPTS="$out" QT_QPA_PLATFORM=offscreen "$build/bin/VeskAPI_telemetry_tests" --gtest_filter='PeerTranscripts.*'
