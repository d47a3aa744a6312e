#!/usr/bin/env bash
# Builds and runs the whole test suite twice: an optimised build, then a build
# with AddressSanitizer and UndefinedBehaviorSanitizer; then the threading tests
# under ThreadSanitizer (only the programs they need are built).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build/release
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run_suite build/sanitize -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_BENCH=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS
export TSAN_OPTIONS=halt_on_error=1
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TSAN=ON -DTAVRIN_BUILD_BENCH=OFF \
  -DTAVRIN_BUILD_CLI=OFF
cmake --build build/tsan -j "$jobs" --target image_tests flow_tests host_tests
ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
  -R 'WorkerPool|ThreadCountSetting|ParallelSplit|SplitStages|SplitFlow|ThreadedRender|ThreadCountTest.*/317x173'
