#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into build-fuzz and runs each for a bounded
# time, starting from its checked-in seeds (fuzz/corpus/<name>/). Inputs found along the way are
# kept in build-fuzz/corpus/<name>/ for the next run; a crash is saved as
# build-fuzz/artifacts/<name>-crash-<hash> and fails the run (rerun one with
# `build-fuzz/fuzz_<name> <file>`).
#
#   scripts/fuzz.sh [SECONDS]     SECONDS per target (default: $FUZZ_SECONDS, else 60)
#
# FUZZ_JOBS targets run at once (default 2); JOBS is the build's parallelism (default 2);
# FUZZ_CXX the compiler (default clang++-16).
set -euo pipefail
# Started from make: keep its job-server flags and directory lines away from the inner builds.
unset MAKEFLAGS MAKELEVEL MFLAGS
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${FUZZ_SECONDS:-60}}
fuzz_jobs=${FUZZ_JOBS:-2}
jobs=${JOBS:-2}
cxx=${FUZZ_CXX:-clang++-16}
build="$root/build-fuzz"

# clang 14, Debian 12's default, can't compile std::expected from libstdc++ 12 (it lacks the
# conditionally trivial special members of C++20); clang 16 from Debian 12 can.
if ! command -v "$cxx" >/dev/null ||
    ! dpkg-query -W -f='${Status}' libclang-rt-16-dev 2>/dev/null | grep -q "ok installed"; then
  echo "fuzz.sh: needs $cxx and libclang-rt-16-dev; run 'bash scripts/setup.sh --fuzz' as root" >&2
  exit 1
fi

cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" -j "$jobs"
mapfile -t targets < "$build/fuzz_targets.txt"

# Reports name functions and lines only with a symbolizer given by its path.
symbolizer=""
for s in llvm-symbolizer-16 llvm-symbolizer-14 llvm-symbolizer; do
  if command -v "$s" >/dev/null; then symbolizer=":external_symbolizer_path=$(command -v "$s")"; break; fi
done
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1$symbolizer"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1$symbolizer"
mkdir -p "$build/artifacts"

run_one() {
  local target=$1 name=${1#fuzz_}
  local extra=()
  case "$name" in
    # The command line prints help and status lines; keep only libFuzzer's and the sanitizers' own.
    command_line) extra+=(-close_fd_mask=3 -dict="$root/fuzz/command_line.dict") ;;
    url | mask_url | file_size) ;;
    *) extra+=(-dict="$root/fuzz/json.dict") ;;
  esac
  mkdir -p "$build/corpus/$name"
  if "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "${extra[@]}" \
      "$build/corpus/$name" "$root/fuzz/corpus/$name" > "$build/logs/$name.log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$name.log")
    echo "fuzz: $name ok ($runs runs)"
  else
    echo "fuzz: $name FAILED; log: $build/logs/$name.log"
    tail -n 60 "$build/logs/$name.log"
    return 1
  fi
}

rm -rf "$build/logs"
mkdir -p "$build/logs"
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= fuzz_jobs)); do wait -n || true; done
  run_one "$target" > "$build/logs/${target#fuzz_}.summary" 2>&1 &
done
wait
passed=0
failed=0
for target in "${targets[@]}"; do
  summary="$build/logs/${target#fuzz_}.summary"
  cat "$summary"
  if grep -q "^fuzz: ${target#fuzz_} ok" "$summary"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzz ($seconds s per target):"
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
