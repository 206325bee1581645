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
cmake --preset "$preset" -DVESK_WERROR="$werror" >/dev/null
cmake --build --preset "$preset"
bash tools/with-test-services.sh ctest --preset "$preset"
