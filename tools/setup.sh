#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Vesk need.
# Only what is missing is installed; runs non-interactively as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git clang-format python3
  # the fuzz targets: clang with libFuzzer (Debian 12 ships it in the clang runtime package)
  clang libclang-rt-14-dev
  # Qt 6 and the libraries we build on
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-websockets-dev qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-pdf-dev
  qt6-httpserver-dev qt6-networkauth-dev libqt6opengl6-dev libgl-dev
  # the program's symbols, drawn from their SVG files
  qt6-svg-dev
  # the local development backend's store
  libqt6sql6-sqlite
  qcoro-qt6-dev qtkeychain-qt6-dev libboost-url1.81-dev libexiv2-dev libqrencode-dev
  libsodium-dev libicu-dev libsystemd-dev zlib1g-dev libplist-dev
  # dropped images: Qt's TIFF and WebP plugins, and HEIC/HEIF through libheif
  qt6-image-formats-plugins libheif-dev
  # uploads over libcurl, updates unpacked with libarchive, stack capture with libunwind
  libcurl4-openssl-dev libarchive-dev libunwind-dev
  # the global drag monitor: xcb with XInput 2 and XFixes
  libxcb1-dev libxcb-xfixes0-dev libxcb-xinput-dev
  # tests and benchmarks (typing into the library page goes through the X test extension)
  libgtest-dev libgmock-dev libbenchmark-dev libxcb-xtest0-dev
  # the image benchmark's reference
  libvips-tools
  # running the tests: X server, session bus and a real Secret Service
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools
  # the window manager the X11 tests run under, and xprop to see it has taken the display
  openbox x11-utils
  # opening web pages as a desktop does (the end-to-end tests name their stand-in browser to it)
  xdg-utils
  # driving real drags under Xvfb
  xdotool
  # checking the installed desktop entries
  desktop-file-utils
  # peers (the services' official clients)
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm may come with the machine's own Node.js rather than Debian's package.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
