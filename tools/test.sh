#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   tools/test.sh            the dev preset
#   tools/test.sh asan       the sanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
bash tools/setup.sh
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
# Configure quietly, but show everything it said when it fails.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! cmake --preset "$preset" -DVESK_WERROR="$werror" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
cmake --build --preset "$preset"
bash tools/with-test-services.sh ctest --preset "$preset"
