#!/usr/bin/env bash
# The long run, kept out of the test suite: builds the soak test and lets
# both programs send each other 20 files at once at the default pace.  It
# prints the time taken and the files lost.  Set ZELVO_SOAK_SEED to vary the
# files.  Usage: scripts/soak.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$here/build-soak"}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target tst_integration_soak
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
env QT_QPA_PLATFORM=offscreen HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/runtime" \
    "$build/tests/integration/tst_integration_soak" -v1
