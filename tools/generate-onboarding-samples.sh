#!/usr/bin/env bash
# Builds and runs the sample-screenshot drawer; writes resources/onboarding/OnboardingSamples.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../resources/onboarding/OnboardingSamples"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -fPIC "$here/generate-onboarding-samples.cpp" -o "$tmp/draw" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/draw" "$out"
