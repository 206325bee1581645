#!/usr/bin/env bash
# Installs a build as one version of a self-updating install for this user:
#   <root>/versions/<version>-<build>/   that version's install tree
#   <root>/current -> versions/...       the version that runs
#   ~/.local/bin/VeskMac, the launcher entries: through <root>/current
# root is ~/.local/lib/vesk unless given. The program updates itself only when run from such
# an install; a new version goes in beside the old ones and `current` moves to it.
#   tools/install-versioned.sh build/release [root]
set -euo pipefail
build=${1:?usage: install-versioned.sh <build folder> [root]}
data=${XDG_DATA_HOME:-$HOME/.local/share}
root=${2:-$HOME/.local/lib/vesk}
partial=$(mktemp -d "${TMPDIR:-/tmp}/vesk-install.XXXXXX")
trap 'rm -rf "$partial"' EXIT
cmake --install "$build" --prefix "$partial" >/dev/null
# {"version": "1.3", "build": "35"}
read -r version build_number < <(sed -E 's/.*"version": *"([^"]+)".*"build": *"([^"]+)".*/\1 \2/' \
  "$partial/lib/vesk/version.json")
name="$version-$build_number"
mkdir -p "$root/versions"
rm -rf "$root/versions/$name"
mv "$partial" "$root/versions/$name"
trap - EXIT
ln -sfn "versions/$name" "$root/current.switching"
mv -T "$root/current.switching" "$root/current"

program="$root/current/bin/VeskMac"
mkdir -p "$HOME/.local/bin" "$data/applications"
ln -sfn "$program" "$HOME/.local/bin/VeskMac"
# The launcher entries start the program through `current`, so they outlive updates.
for entry in "$root/versions/$name"/share/applications/*.desktop; do
  sed -E "s|^(Try)?Exec=\"?[^\" ]*/bin/VeskMac\"?|\1Exec=\"$program\"|; s|^TryExec=\"(.*)\"$|TryExec=\1|" \
    "$entry" >"$data/applications/$(basename "$entry")"
done
cp -r "$root/versions/$name/share/icons" "$data/"
echo "installed $name into $root; current -> versions/$name"
