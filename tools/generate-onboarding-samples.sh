#!/usr/bin/env bash
# Draws the onboarding's sample screenshots into a folder to look at them without a build; the
# build draws its own copies (target vesk-onboarding-samples) into the resources it embeds.
#   tools/generate-onboarding-samples.sh [folder]     folder defaults to build/onboarding-samples
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../build/onboarding-samples}"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++20 -fPIC "$here/generate-onboarding-samples.cpp" -o "$tmp/draw" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$tmp/draw" "$out"
echo "$out"
