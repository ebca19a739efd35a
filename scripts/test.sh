#!/usr/bin/env bash
# Installs what the tests need, builds everything with warnings as errors
# and runs every test; then runs them again in a sanitizer build and fuzzes
# the receiver for a minute (scripts/fuzz.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
build="$here/build-tests"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j2 --timeout 600

# The same suite again under AddressSanitizer (leaks included) and
# UndefinedBehaviorSanitizer.  The package test is left out there: it checks
# what goes into the package, not memory, and would package sanitized
# programs.  The benchmark is not built: no test runs it.
asan="$here/build-asan"
cmake -S "$here" -B "$asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_WERROR=ON -DZELVO_SANITIZE=ON \
  -DZELVO_BUILD_BENCH=OFF >/dev/null
cmake --build "$asan" -j"$(nproc)"
(
  cd "$asan"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --output-on-failure -j2 --timeout 900 -E '^packaging_'
)

# A short run of the receiver fuzzer.
"$here/scripts/fuzz.sh" 60
