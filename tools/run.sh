#!/usr/bin/env bash
# Installs what is missing, builds and starts Vesk.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
exec build/dev/bin/VeskMac "$@"
