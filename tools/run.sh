#!/usr/bin/env bash
# Installs what is missing, builds, starts the local development backend (unless one already
# answers at its address) and then Vesk against it, on this machine alone. The backend keeps
# running, and its data stays in $XDG_DATA_HOME/vesk-devbackend, after Vesk quits.
# VESK_ENVIRONMENT=prod starts Vesk against the build's production deployment instead.
# Only installing missing packages needs root (tools/setup.sh asks sudo for that alone); the
# build and the run are the user's own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

# Only what the run needs: the program (with its library window's module) and the local
# backend; the tests and benchmarks are tools/test.sh's. Their output is shown only on failure.
echo "Building Vesk… (the first build takes several minutes; log: build/dev/run-build.log)"
mkdir -p build/dev
build_log=build/dev/run-build.log
# Configured only when there is no build yet or the presets changed since: the build itself
# configures again when a CMakeLists.txt changes.
configure() {
  if [ -f build/dev/build.ninja ] && [ build/dev/CMakeCache.txt -nt CMakePresets.json ]; then
    return 0
  fi
  cmake --preset dev
}
if ! { configure && cmake --build --preset dev --target VeskMac vesk-devbackend; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "the build failed; the output above is also in $build_log" >&2
  exit 1
fi

environment="${VESK_ENVIRONMENT:-local}"
setting() { sed -n "s/^$1:[A-Z]*=//p" build/dev/CMakeCache.txt; }
group="$(setting VESK_APP_GROUP_IDENTIFIER)"

if [ "$environment" = local ]; then
  url="$(setting VESK_LOCAL_DEPLOYMENT_URL)"
  answers() {
    python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1] + "/health", timeout=1)' \
      "$url" 2>/dev/null
  }
  if ! answers; then
    log="${XDG_STATE_HOME:-$HOME/.local/state}/vesk-devbackend.log"
    mkdir -p "$(dirname "$log")"
    nohup build/dev/bin/vesk-devbackend --port "${url##*:}" >"$log" 2>&1 &
    for _ in $(seq 1 100); do
      answers && break
      sleep 0.1
    done
    answers || { echo "the local development backend did not start; see $log" >&2; exit 1; }
  fi
  echo "Local backend at $url"
fi

# The program reads its environment from the app-group preferences; set it there.
python3 - "${XDG_CONFIG_HOME:-$HOME/.config}/Vesk/suites/$group.json" "$environment" <<'PY'
import json, os, sys
path, environment = sys.argv[1], sys.argv[2]
os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
try:
    with open(path) as f:
        prefs = json.load(f)
except (OSError, ValueError):
    prefs = {}
prefs["remmet_convex_environment"] = environment
fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
with os.fdopen(fd, "w") as f:
    json.dump(prefs, f, indent=4)
PY
# The browser hands the sign-in page's answer (a vesk-mac-auth: link) to the desktop, which
# starts Vesk with it: register this build as that link's handler.
build/dev/bin/VeskMac --install-url-handler ||
  echo "could not register Vesk for sign-in links; signing in in the browser will not come back" >&2
echo "Vesk is running"
exec build/dev/bin/VeskMac "$@"
