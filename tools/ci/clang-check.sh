#!/usr/bin/env bash
# The libraries and the program must build with Debian's clang too: every source of theirs in the
# given build folder's compile database is checked with clang++ -fsyntax-only.
#   tools/ci/clang-check.sh build/dev
set -euo pipefail
build="${1:-build/dev}"
command -v clang++ >/dev/null || { echo "clang-check: clang++ is missing (tools/setup.sh installs it)" >&2; exit 1; }
python3 - "$build/compile_commands.json" <<'PY' | xargs -0 -n1 -P "$(nproc)" bash -c
import json, shlex, sys
for entry in json.load(open(sys.argv[1])):
    source = entry["file"]
    if "/build/" in source or "/tests/" in source or "/bench/" in source:
        continue
    args = shlex.split(entry["command"])
    kept, skip = ["clang++"], False
    for arg in args[1:]:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg != "-c" and not arg.startswith("-fcoroutines"):
            kept.append(arg)
    kept += ["-fsyntax-only", "-Wno-unknown-warning-option"]
    sys.stdout.write("cd %s && %s || { echo 'clang-check: %s does not build with clang' >&2; exit 255; }\0"
                     % (shlex.quote(entry["directory"]), " ".join(shlex.quote(a) for a in kept), source))
PY
echo "clang-check: every library and program source builds with clang"
