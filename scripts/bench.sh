#!/usr/bin/env bash
# Builds the benchmark in release mode and runs it: figures for the transfer
# engine's pace, throughput, memory, responsiveness and whole drops over
# 127.0.0.1.  Arguments go to transfer-bench (--quick, --only N[,N], --help).
# A full run takes about 25 minutes and needs about 10 GB free under $TMPDIR
# (or /tmp).  ZELVO_BENCH_BUILD names the build folder (default build-bench)
# and ZELVO_BENCH_JOBS the number of build jobs (default: every core), for a
# machine shared with other builds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="${ZELVO_BENCH_BUILD:-$here/build-bench}"
jobs="${ZELVO_BENCH_JOBS:-$(nproc)}"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZELVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target transfer-bench
exec "$build/bench/transfer-bench" "$@"
