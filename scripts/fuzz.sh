#!/usr/bin/env bash
# Builds the receiver fuzzer (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs it for SECONDS
# (default 60) over a copy of the seed corpus in tests/fuzz/corpus, then
# the lane reader's fuzzer for a quarter of that (at least 10 s) over
# tests/fuzz/lane-corpus.  Fails when a fuzzer finds a crash or a broken
# rule; the input that caused it is kept in build-fuzz/crashes/.
#   scripts/fuzz.sh [SECONDS]
# FUZZ_JOBS sets the build's parallel jobs and FUZZ_WORKERS the fuzzing
# processes (both default to one per core).
set -euo pipefail
seconds=${1:-60}
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"

build="$here/build-fuzz"
# The protocol, wire and storage folders are named every time, so that a copy fuzzed
# by hand before (see tests/fuzz/CMakeLists.txt) never stays in the cache.
cmake -S "$here/tests/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELVO_PROTOCOL_DIR="$here/protocol" -DZELVO_WIRE_DIR="$here/wire" \
  -DZELVO_STORAGE_DIR="$here/storage" >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-$(nproc)}"

# The receiver's files go to a temporary folder inside the work folder; a
# memory-backed one keeps the many small writes and syncs cheap.
base=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  base=/dev/shm
fi
work=$(mktemp -d "$base/zelvo-fuzz-run-XXXXXX")
pids=()
# Workers still running when the script is stopped are stopped with it.
trap 'kill "${pids[@]}" 2>/dev/null || true; wait; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
cp -r "$here/tests/fuzz/corpus" "$work/corpus"
mkdir -p "$work/crashes" "$build/crashes"

# A smaller quarantine than AddressSanitizer's default (256 MB) still holds
# what a few dozen inputs free, so a use after free is caught the same; it
# keeps memory warm instead of touching fresh pages all the time.  Filling
# new allocations only costs time here, and so does recording where each
# block was allocated and freed: a report still shows where the bad access
# is, and replaying its input (see the README) shows the rest.
asan="quarantine_size_mb=16:max_malloc_fill_size=0:malloc_context_size=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

# One fuzzing process per core (FUZZ_WORKERS sets how many), sharing the
# corpus folder: each picks up what the others add and runs it.  Most of an
# input's time goes to the file system and to waiting for the thread that
# puts files in place, so one process alone leaves a core idle.  The first
# worker runs the sanitized build; the others run the build without
# sanitizers, about twice as fast, which checks every rule but not memory
# use.  Each input a plain worker keeps reaches the corpus, and from there
# the sanitized worker.
workers=${FUZZ_WORKERS:-$(nproc)}
case "$workers" in
  '' | *[!0-9]* | 0) echo "FUZZ_WORKERS must be a positive number" >&2; exit 2 ;;
esac
# An input may make the senders write up to 8 MiB, with arrivals of up to
# 1 MiB: one that takes longer than the timeout or more memory than the
# limit shows a cost that grows faster than the bytes (copying an arrival
# again for each message in it, recursion per message) and is a finding
# like a crash.
fuzz_args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
  -dict="$here/tests/fuzz/receiver.dict" -artifact_prefix="$work/crashes/" "$work/corpus")

echo "Fuzzing the receiver for ${seconds}s with $workers worker(s), the first sanitized..."
start=$(date +%s)
for ((n = 0; n < workers; n++)); do
  binary="$build/receiver-fuzzer-plain"
  [ "$n" -eq 0 ] && binary="$build/receiver-fuzzer"
  (cd "$work" && exec env TMPDIR="$work" ASAN_OPTIONS="$asan" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$binary" "${fuzz_args[@]}") >"$work/fuzz-$n.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=$?
done
end=$(date +%s)

# The lane's frame reader: one sanitized worker, inputs up to a few frames.
lane_seconds=$((seconds / 4 > 10 ? seconds / 4 : 10))
echo "Fuzzing the lane reader for ${lane_seconds}s..."
cp -r "$here/tests/fuzz/lane-corpus" "$work/lane-corpus"
lane_status=0
(cd "$work" && exec env ASAN_OPTIONS="$asan" UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/lane-fuzzer" -max_total_time="$lane_seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
  -max_len=8192 -dict="$here/tests/fuzz/lane.dict" -artifact_prefix="$work/crashes/lane-" "$work/lane-corpus") \
  >"$work/lane.log" 2>&1 || lane_status=$?
cp "$work"/crashes/* "$build/crashes/" 2>/dev/null || true

logs=("$work"/fuzz-*.log)
# The logs stay in build-fuzz/logs until the next run.
rm -rf "$build/logs"
mkdir -p "$build/logs"
cp "${logs[@]}" "$work/lane.log" "$build/logs/"
if grep -q -e '^==[0-9]*==' -e '^SUMMARY:' -e 'lane fuzzer:' -e 'Test unit written' "$work/lane.log" \
  || [ "$lane_status" -ne 0 ]; then
  echo "--- lane.log"
  tail -n 60 "$work/lane.log"
  [ "$lane_status" -ne 0 ] || lane_status=1
fi
failed=0
for log in "${logs[@]}"; do
  if grep -q -e '^==[0-9]*==' -e '^SUMMARY:' -e 'receiver fuzzer:' -e 'Test unit written' "$log"; then
    failed=1
    echo "--- $(basename "$log")"
    tail -n 60 "$log"
  fi
done
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
  tail -n 60 "${logs[@]}"
fi

executions=0
rates=()
for log in "${logs[@]}"; do
  count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  executions=$((executions + ${count:-0}))
  rates+=("$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)")
done
# What the inputs held: each worker prints its totals when it ends.
events=0
files=0
for log in "${logs[@]}"; do
  line=$(grep '^fuzzing figures:' "$log" | tail -n 1 || true)
  count=$(echo "$line" | sed -n 's/.* \([0-9]*\) events.*/\1/p')
  events=$((events + ${count:-0}))
  count=$(echo "$line" | sed -n 's/.* \([0-9]*\) files put in place.*/\1/p')
  files=$((files + ${count:-0}))
done
# Coverage as the sanitized build counts it (the plain build's count differs:
# the sanitizers' checks add branches), so runs with any number of workers
# compare.
coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/fuzz-0.log" | tail -n 1 || true)
corpus=$(find "$work/corpus" -type f | wc -l)
elapsed=$((end - start))
echo "Fuzzing: $executions executions in ${elapsed}s ($((executions / (elapsed > 0 ? elapsed : 1)))/s;" \
  "per worker: ${rates[*]:-?}/s), $events events, $files files put in place," \
  "${coverage:-no coverage line} (sanitized worker), corpus ${corpus} inputs"
lane_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/lane.log" | tail -n 1)
lane_coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$work/lane.log" | tail -n 1 || true)
echo "Lane reader fuzzing: ${lane_runs:-0} executions in ${lane_seconds}s, ${lane_coverage:-no coverage line}"
[ "$lane_status" -eq 0 ] || failed=1
if [ "$status" -ne 0 ] || [ "$failed" -ne 0 ]; then
  echo "Fuzzing found a problem (exit $status); inputs kept in $build/crashes/" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
