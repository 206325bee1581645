#!/usr/bin/env bash
# Renders every window and state into docs/screenshots/ (or the folder given) under Xvfb.
# Each window's screenshot test is a GoogleTest case whose name contains "Screenshot"; it
# renders on the xcb platform and writes into VESK_SCREENSHOT_DIR. The end-to-end tests
# (MainRoadTest) write the real program's windows along the way ("main-road-*.png").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/docs/screenshots}")"
preset="${VESK_PRESET:-dev}"
bin="$root/build/$preset/bin"
mkdir -p "$out"
cmake --build --preset "$preset" >/dev/null
shopt -s nullglob
ran=0
for exe in "$bin"/VeskMac_*_tests; do
    VESK_TEST_QPA_PLATFORM=xcb VESK_SCREENSHOT_DIR="$out" bash "$root/tools/with-test-services.sh" \
        "$exe" --gtest_filter='*Screenshot*:MainRoadTest.*' --gtest_brief=1
    ran=$((ran + 1))
done
[ "$ran" -gt 0 ] || { echo "screenshots: no test programs under $bin" >&2; exit 1; }
echo "screenshots: $(ls "$out"/*.png | wc -l) images in $out"
