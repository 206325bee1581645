#!/usr/bin/env bash
# The include check against small trees of its own: a clean one passes; a planted upward include,
# a sideways platform include and a folder circle each fail and are named.
set -euo pipefail
check="$(cd "$(dirname "$0")" && pwd)/check-includes.py"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

put() { mkdir -p "$(dirname "$1")" && printf '%s\n' "$2" >"$1"; }

tree() {
    rm -rf "$scratch/tree" && mkdir -p "$scratch/tree" && cd "$scratch/tree"
    put platform/foundation/Json.h '#include <QString>'
    put platform/convex/Client.h '#include "platform/foundation/Json.h"'
    put VeskConstants/RemmetLog.h '#include "platform/foundation/Json.h"'
    put VeskAPI/core/Client.h '#include "VeskConstants/RemmetLog.h"
#include "VeskAPI/models/Item.h"'
    put VeskAPI/models/Item.h '#include "platform/convex/Client.h"'
    put VeskMac/shell/App.cpp '#include "VeskAPI/core/Client.h"'
}

expect() {
    local want="$1" pattern="$2" out status=0
    out="$(python3 "$check" ${3:-} "$scratch/tree")" || status=$?
    if [ "$want" = pass ] && [ "$status" -ne 0 ]; then
        echo "FAIL: a clean tree was refused: $out"
        exit 1
    fi
    if [ "$want" = fail ] && { [ "$status" -eq 0 ] || ! grep -q -- "$pattern" <<<"$out"; }; then
        echo "FAIL: expected a report naming '$pattern', got (exit $status): $out"
        exit 1
    fi
}

tree
expect pass ''

tree
put VeskConstants/Links.cpp '#include "VeskAPI/core/Client.h"'
expect fail 'VeskConstants/Links.cpp:1: includes VeskAPI/core/Client.h'

tree
put platform/foundation/Log.cpp '#include "platform/convex/Client.h"'
expect fail 'platform/foundation/Log.cpp:1: includes platform/convex/Client.h'

tree
put platform/keychain/Store.cpp '#include "platform/convex/Client.h"'
expect fail 'platform/keychain/Store.cpp:1: includes platform/convex/Client.h'

tree
put VeskAPI/models/Item.cpp '#include "VeskAPI/core/Client.h"'
expect fail 'folders include each other: VeskAPI/core, VeskAPI/models'
# Reported but not fatal when asked; a layer fault stays fatal then.
expect pass '' --warn-circles
put VeskConstants/Links.cpp '#include "VeskMac/shell/App.cpp"'
expect fail 'VeskConstants/Links.cpp:1: includes VeskMac/shell/App.cpp' --warn-circles

echo "check-includes: every planted fault was found"
