#!/usr/bin/env bash
# Builds an update archive from a build folder: one version's install tree, as `cmake --install`
# makes it (bin/VeskMac, lib/vesk/... with lib/vesk/version.json, share/...), packed as a gzip
# tar whose entries are relative to the tree ("./bin/VeskMac"), owned by nobody in particular.
# The updater refuses anything else: absolute names, "..", links out of the tree, hard links
# (so files linked twice are packed twice), special files.
# Sign the archive's bytes with the feed's key and name the archive in the feed.
#   tools/make-update-archive.sh build/release Vesk-1.3-35.tar.gz
set -euo pipefail
build=${1:?usage: make-update-archive.sh <build folder> <archive.tar.gz>}
archive=${2:?usage: make-update-archive.sh <build folder> <archive.tar.gz>}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cmake --install "$build" --prefix "$tree" >/dev/null
if [[ ! -x $tree/bin/VeskMac || ! -f $tree/lib/vesk/version.json ]]; then
  echo "the install tree has no bin/VeskMac or lib/vesk/version.json" >&2
  exit 1
fi
tar --create --gzip --hard-dereference --owner=0 --group=0 --numeric-owner --file "$archive" -C "$tree" .
echo "$archive: $(cat "$tree/lib/vesk/version.json")"
