#!/usr/bin/env bash
# Installs what building and running need on Debian 12 (as root, or through
# sudo), and by default also what the tests, the sanitizer build, the fuzzer
# and the package checks need.  Safe to run again.
#   scripts/install-deps.sh          building, running and testing
#   scripts/install-deps.sh --run    building and running only
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() { echo "usage: $0 [--run]  (--run: only what building and running need)"; }
with_tests=1
case ${1:-} in
  '') ;;
  --run) with_tests=0 ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 1 ;;
esac

# Compiler, Qt, the INI reader, OpenSSL (the lane's keys, certificates and
# fingerprints; Qt's TLS socket runs on the same library), xxHash (the hash
# the lane checks each file's content with), the Avahi client library
# (finding servers on the network), the translations tool and Qt's own
# Chinese texts, and the CJK fonts the windows ask for.
run_packages=(
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev libsimpleini-dev libssl-dev libxxhash-dev libavahi-client-dev libavahi-common-dev
  qt6-l10n-tools qt6-translations-l10n
  fonts-wqy-microhei fonts-wqy-zenhei fontconfig
)
# The test suite, the artwork script, the sanitizer and fuzzer builds
# (clang), the package and its checks (lintian included), the man pages;
# the discovery tests run their own Avahi daemon on a private system bus
# (dbus-send from dbus-bin, ip from iproute2); the benchmark compares the
# programs with scp and rsync over an sshd of its own.
test_packages=(
  xvfb xauth xdotool imagemagick x11-apps
  clang-14 libclang-rt-14-dev
  desktop-file-utils dpkg-dev file fakeroot lintian
  dbus-daemon dbus-bin avahi-daemon avahi-utils iproute2
  help2man man-db systemd
  openssh-server openssh-client rsync
)
packages=("${run_packages[@]}")
if [ "$with_tests" = 1 ]; then packages+=("${test_packages[@]}"); fi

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
