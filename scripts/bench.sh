#!/usr/bin/env bash
# Builds the benchmark in release mode and runs it: figures for the transfer
# engine's pace, throughput, memory and responsiveness over 127.0.0.1.
# Arguments go to transfer-bench (--quick, --only N[,N], --help).  A full run
# takes about 8 minutes and needs about 10 GB free under $TMPDIR (or /tmp).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="$here/build-bench"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target transfer-bench
exec "$build/bench/transfer-bench" "$@"
