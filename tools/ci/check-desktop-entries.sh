#!/usr/bin/env bash
# Installs a built tree into a scratch prefix, as `cmake --install` would on a machine, and
# checks what the desktop sees: every desktop entry passes desktop-file-validate, the launcher
# is visible and the sign-in link handler hidden, each entry's icon is in the hicolor theme, and
# the installed program finds its own libraries there (not in the build tree).
# Usage: tools/ci/check-desktop-entries.sh <build dir>
set -euo pipefail
build="${1:?usage: $0 <build dir>}"
command -v desktop-file-validate >/dev/null || {
  echo "desktop-file-validate is missing (tools/setup.sh installs desktop-file-utils)" >&2
  exit 1
}
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "check-desktop-entries: $*" >&2
  exit 1
}
value() { sed -n "s/^$2=//p" "$1" | head -n 1; }

apps="$prefix/share/applications"
shopt -s nullglob
entries=("$apps"/*.desktop)
[ ${#entries[@]} -gt 0 ] || fail "nothing was installed into share/applications"
visible=0
for entry in "${entries[@]}"; do
  desktop-file-validate "$entry" || fail "$(basename "$entry") is not a valid desktop entry"
  # The configured prefix's program (the scratch prefix stands in for it here).
  exec_path="$(value "$entry" Exec | sed -E 's/^"([^"]*)".*/\1/; s/ .*//')"
  [ -x "$prefix/bin/$(basename "$exec_path")" ] || fail "$(basename "$entry") starts $exec_path, which was not installed"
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

# The program and its library window's module resolve every library of their own in the prefix.
for binary in "$prefix"/bin/VeskMac "$prefix"/lib*/vesk/libVeskMacLibraryWindow.so; do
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
