#!/usr/bin/env bash
# Installs a built tree into a scratch prefix (never the configured one), as `cmake --install`
# would on a machine, and checks what the desktop sees: every desktop entry passes
# desktop-file-validate and starts the program installed in that prefix (run from its Exec
# line), the launcher is visible and the sign-in link handler hidden, each entry's icon is in the
# hicolor theme, and the installed program finds its own libraries there (not in the build tree).
# Usage: tools/ci/check-desktop-entries.sh <build dir>
set -euo pipefail
build="${1:?usage: $0 <build dir>}"
fail() {
  echo "check-desktop-entries: $*" >&2
  exit 1
}
command -v desktop-file-validate >/dev/null || {
  echo "desktop-file-validate is missing (tools/setup.sh installs desktop-file-utils)" >&2
  exit 1
}
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# A space in the prefix, so the entries' quoting is tried too.
prefix="$scratch/install prefix"
configured="$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")"
[ "$prefix" != "$configured" ] || fail "the scratch prefix is the configured one"
cmake --install "$build" --prefix "$prefix" >/dev/null

value() { sed -n "s/^$2=//p" "$1" | head -n 1; }
# The program an entry's Exec line starts: its first argument, with the desktop entry's string
# escapes and then its quoting undone.
exec_program() {
  python3 - "$1" <<'PY'
import sys
line = next(l for l in open(sys.argv[1], encoding="utf-8").read().splitlines() if l.startswith("Exec="))
text = line[len("Exec="):]
# String escapes first (\s, \t, \n, \r and a doubled backslash), then the quoting rules.
unescaped, i = "", 0
while i < len(text):
    if text[i] == "\\" and i + 1 < len(text):
        unescaped += {"s": " ", "t": "\t", "n": "\n", "r": "\r"}.get(text[i + 1], text[i + 1])
        i += 2
    else:
        unescaped += text[i]
        i += 1
if unescaped.startswith('"'):
    program, i = "", 1
    while i < len(unescaped) and unescaped[i] != '"':
        if unescaped[i] == "\\" and i + 1 < len(unescaped):
            i += 1
        program += unescaped[i]
        i += 1
else:
    program = unescaped.split(" ")[0]
print(program.replace("%%", "%"))
PY
}

apps="$prefix/share/applications"
shopt -s nullglob
entries=("$apps"/*.desktop)
[ ${#entries[@]} -gt 0 ] || fail "nothing was installed into share/applications"
visible=0
for entry in "${entries[@]}"; do
  desktop-file-validate "$entry" || fail "$(basename "$entry") is not a valid desktop entry"
  # The program installed in this prefix, wherever the build was configured to go.
  exec_path="$(exec_program "$entry")"
  [ "$exec_path" = "$prefix/bin/VeskMac" ] ||
    fail "$(basename "$entry") starts $exec_path, not the program installed at $prefix/bin/VeskMac"
  try_exec="$(value "$entry" TryExec)"
  [ -z "$try_exec" ] || [ "$try_exec" = "$exec_path" ] || fail "$(basename "$entry") tries $try_exec but starts $exec_path"
  # Started from the entry's own line: the program's one errand that ends by itself registers it
  # for sign-in links, here in a scratch home, and names itself in what it registers.
  home="$scratch/home-$(basename "$entry")"
  mkdir -p "$home"
  XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" QT_QPA_PLATFORM=offscreen \
    "$exec_path" --install-url-handler >"$home/out.log" 2>&1 ||
    fail "$(basename "$entry"): $exec_path --install-url-handler failed: $(tail -n 5 "$home/out.log")"
  registered=("$home"/data/applications/*.desktop)
  [ ${#registered[@]} -eq 1 ] || fail "$(basename "$entry"): the started program registered no handler"
  [ "$(exec_program "${registered[0]}")" = "$exec_path" ] ||
    fail "$(basename "$entry"): the started program registered $(exec_program "${registered[0]}"), not itself"
  if [ "$(value "$entry" NoDisplay)" = true ]; then
    [[ "$(value "$entry" MimeType)" == *x-scheme-handler/* ]] ||
      fail "$(basename "$entry") is hidden but handles no link scheme"
    continue
  fi
  visible=$((visible + 1))
  icon="$(value "$entry" Icon)"
  [ -n "$icon" ] || fail "$(basename "$entry") names no icon"
  [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
  for size in 16 32 48 128 256; do
    [ -f "$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
      fail "no ${size}x${size} icon $icon.png"
  done
  [[ "$(value "$entry" Exec)" == *%[FUfu]* ]] || fail "$(basename "$entry") takes no files"
done
[ "$visible" -eq 1 ] || fail "expected one visible launcher, found $visible"

# The program, its library page host and the modules it loads (the upload transport, the
# updater's unpacking) resolve every library of their own in the prefix.
for binary in "$prefix"/bin/VeskMac "$prefix"/bin/vesk-library-page "$prefix"/lib*/vesk/libVeskCurlTransport.so \
    "$prefix"/lib*/vesk/libVeskUpdaterUnpacker.so; do
  [ -f "$binary" ] || fail "$binary was not installed"
  resolved="$(ldd "$binary")"
  if grep -q "not found" <<<"$resolved"; then
    fail "$(basename "$binary") misses libraries: $(grep 'not found' <<<"$resolved" | tr -s ' \t' ' ')"
  fi
  if grep "libVesk" <<<"$resolved" | grep -qv "=> $prefix/"; then
    fail "$(basename "$binary") takes libraries from outside the prefix: $(grep libVesk <<<"$resolved" | grep -v "=> $prefix/" | head -n 3)"
  fi
done
echo "desktop entries, icons and the installed program: fine"
