#!/usr/bin/env bash
# Renders the program's icon (resources/icons/app/vesk.svg) into the PNG sizes the desktop's
# icon theme looks for (resources/icons/app/vesk-<size>.png). Run again after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons/app"
command -v vips >/dev/null || { echo "vips is missing (Debian libvips-tools)" >&2; exit 1; }
for size in 16 22 24 32 48 64 128 256 512; do
  # The SVG is drawn on a 128-pixel canvas.
  vips svgload vesk.svg "vesk-$size.png[compression=9,strip]" --scale "$(python3 -c "print($size / 128)")"
done
