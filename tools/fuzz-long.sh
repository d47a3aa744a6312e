#!/usr/bin/env bash
# Long fuzzing runs: builds the libFuzzer targets (clang, ASan + UBSan) in
# build/fuzz-long and runs each target for SECONDS with JOBS parallel workers, from a
# working corpus in build/fuzz-long/corpus/<target> that starts as the committed seeds
# and keeps what the runs find. Crashes go to build/fuzz-long/artifacts/<target>/.
# Prints the executions per target at the end.
#
#   tools/fuzz-long.sh [--seconds N] [--jobs N] [-libfuzzer_flag=value...] [TARGET...]
#   (default 600 s, 4 jobs, every target; e.g. -max_len=300 is passed to libFuzzer)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
jobs=4
targets=()
flags=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    -*) flags+=("$1"); shift ;;
    *) targets+=("$1"); shift ;;
  esac
done

build=build/fuzz-long
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTAVRIN_FUZZ=ON -DTAVRIN_BUILD_TESTS=OFF \
  -DTAVRIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${build_jobs:-6}"

if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/tests/fuzz/*_fuzzer; do targets+=("$(basename "$program" _fuzzer)"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
status=0
summary=""
for target in "${targets[@]}"; do
  program=$PWD/$build/tests/fuzz/${target}_fuzzer
  corpus=$PWD/$build/corpus/$target
  artifacts=$PWD/$build/artifacts/$target
  logs=$PWD/$build/logs/$target
  mkdir -p "$corpus" "$artifacts" "$logs"
  rm -f "$logs"/fuzz-*.log
  cp -n tests/fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  dict=()
  if [ -f tests/fuzz/"$target".dict ]; then dict=(-dict="$PWD/tests/fuzz/$target.dict"); fi
  echo "== $target: $seconds s, $jobs jobs"
  # Each job writes fuzz-<n>.log in the current folder.
  if ! (cd "$logs" && "$program" -jobs="$jobs" -workers="$jobs" -max_total_time="$seconds" \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" "${flags[@]}" "$corpus" \
        >/dev/null 2>&1); then
    status=1
  fi
  runs=$(cat "$logs"/fuzz-*.log | awk '/stat::number_of_executed_units/ {sum += $2} END {print sum + 0}')
  crashes=$(find "$artifacts" -type f | wc -l)
  summary+="$target: $runs executions, $crashes artifacts in $artifacts"$'\n'
done
printf '%s' "$summary"
exit $status
