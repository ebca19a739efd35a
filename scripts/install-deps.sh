#!/usr/bin/env bash
# Installs what building, running and testing need on Debian 12 (as root,
# or through sudo).  Safe to run again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libsimpleini-dev
  fonts-wqy-microhei fonts-wqy-zenhei fontconfig
  xvfb xauth xdotool imagemagick x11-apps
  clang-14 libclang-rt-14-dev
  desktop-file-utils dpkg-dev file fakeroot
  qt6-l10n-tools qt6-translations-l10n dbus-daemon
  help2man man-db systemd
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Map the Chinese font family names the windows ask for onto the installed
# CJK fonts, under a file name of its own so the package's link to the same
# aliases can come and go without taking this copy along.
conf="$here/assets/fonts/65-zelvo-cjk-aliases.conf"
if [ -f "$conf" ]; then
  bash "$here/packaging/install-font-aliases.sh" "$conf"
fi
