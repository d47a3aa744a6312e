#!/usr/bin/env bash
# Builds and runs the whole test suite twice: an optimised build, then a build
# with AddressSanitizer and UndefinedBehaviorSanitizer. Then cross-builds the
# 32- and 64-bit Windows modules and tavrin-frames.exe with mingw-w64, checks
# them as PE files and runs them under wine against the optimised build's
# pixels. Then runs the threading tests under ThreadSanitizer (only the programs
# they need are built), and builds
# the fuzz targets with clang (same sanitizers as the second build) and runs each
# briefly from its seeds (fuzz_seconds, default 60); that stage is skipped only
# when clang is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite build/release -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_BUILD_BENCH=ON

run_windows_builds() {
  local arch
  for arch in i686:win32 x86_64:win64; do
    cmake -S . -B "build/${arch#*:}" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-${arch%:*}.cmake" \
      -DCMAKE_BUILD_TYPE=Release
    cmake --build "build/${arch#*:}" -j "$jobs"
  done
  # -B: no bytecode cache in the source tree.
  /usr/bin/python3 -B tests/windows/check_windows_modules.py build/release build/win32 build/win64
}

run_windows_builds
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run_suite build/sanitize -DTAVRIN_SANITIZE=ON -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_BUILD_BENCH=OFF
unset ASAN_OPTIONS UBSAN_OPTIONS
export TSAN_OPTIONS=halt_on_error=1
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Release -DTAVRIN_TSAN=ON -DTAVRIN_BUILD_TESTS=ON -DTAVRIN_BUILD_BENCH=OFF \
  -DTAVRIN_BUILD_CLI=OFF
cmake --build build/tsan -j "$jobs" --target image_tests flow_tests host_tests
ctest --test-dir build/tsan --output-on-failure -j "$jobs" \
  -R 'WorkerPool|ThreadCountSetting|ParallelSplit|SplitStages|SplitFlow|ThreadedRender|ThreadCountTest.*/317x173'
unset TSAN_OPTIONS

run_fuzz_targets() {
  local dir=build/fuzz
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DTAVRIN_FUZZ=ON -DTAVRIN_BUILD_TESTS=OFF \
    -DTAVRIN_BUILD_BENCH=OFF
  cmake --build "$dir" -j "$jobs"
  local program name corpus
  for program in "$dir"/tests/fuzz/*_fuzzer; do
    name=$(basename "$program" _fuzzer)
    # New inputs go to a scratch folder; the committed seeds stay as they are.
    corpus=$(mktemp -d)
    mkdir -p "$dir/artifacts/$name"
    local dict=()
    if [ -f "tests/fuzz/$name.dict" ]; then dict=(-dict="tests/fuzz/$name.dict"); fi
    echo "== $name: ${fuzz_seconds:-60} s from tests/fuzz/corpus/$name"
    if ! "$program" -max_total_time="${fuzz_seconds:-60}" -print_final_stats=1 \
         -artifact_prefix="$dir/artifacts/$name/" "${dict[@]}" \
         "$corpus" "tests/fuzz/corpus/$name" > "$dir/$name.log" 2>&1; then
      tail -n 60 "$dir/$name.log"
      rm -rf "$corpus"
      echo "$name failed; the input is in $dir/artifacts/$name/" >&2
      return 1
    fi
    rm -rf "$corpus"
    grep -E '^stat::number_of_executed_units' "$dir/$name.log"
  done
}

if command -v clang > /dev/null && command -v clang++ > /dev/null; then
  run_fuzz_targets
else
  echo "clang not found: the fuzz targets were not built or run"
fi
