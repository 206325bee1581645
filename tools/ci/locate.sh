# Sourced by the peer and benchmark scripts: sets $root (the repository), $shared (the shared
# folder beside it, or $VESK_SHARED_DIR) and $build (the first argument, default build/dev).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
shared="${VESK_SHARED_DIR:-}"
if [ -z "$shared" ]; then
  for candidate in "$root/../shared" "$root/../../shared"; do
    if [ -d "$candidate/peers" ]; then shared="$(cd "$candidate" && pwd)"; break; fi
  done
fi
[ -n "$shared" ] || { echo "shared/ not found beside $root (set VESK_SHARED_DIR)" >&2; exit 2; }
build="${1:-$root/build/dev}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
