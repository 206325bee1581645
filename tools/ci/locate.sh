# Sourced by the peer and benchmark scripts: sets $root (the repository), $peers (the peer
# harness, tools/ci/peers) and $build (the first argument, default build/dev).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
peers="$root/tools/ci/peers"
build="${1:-$root/build/dev}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
