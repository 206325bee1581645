#!/usr/bin/env bash
# Refreshes the translation sources under resources/translations from the code: every text
# marked with QT_TRANSLATE_NOOP or looked up with localized(context, key) is listed; new ones
# come in unfinished and stay in English until translated (the build compiles finished ones only).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
lupdate="$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)"
cd "$root"
"$lupdate" -silent -no-obsolete -locations none -tr-function-alias translate+=localized \
    -disable-heuristic sametext -disable-heuristic similartext -disable-heuristic number \
    VeskAPI VeskConstants VeskMac -ts resources/translations/*.ts
