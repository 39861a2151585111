#!/usr/bin/env bash
# Builds and runs the unit tests under a sanitizer, each kind in a build directory of its own:
#   scripts/sanitize.sh asan   every GoogleTest program under AddressSanitizer +
#                              UndefinedBehaviorSanitizer (build-asan)
#   scripts/sanitize.sh tsan   the concurrency tests under ThreadSanitizer (build-tsan): the
#                              worker pool, the client shared by many threads, the concurrent
#                              directory uploads, the multipart parts in flight, a transfer
#                              abandoned at its deadline and the exchange loop
# Reports go to files (also those of build/orvak started by the command tests, whose own output
# a test may not look at); any report fails the run and is printed. JOBS sets the parallelism.
set -euo pipefail
# Started from make: keep its job-server flags and directory lines away from the inner builds.
unset MAKEFLAGS MAKELEVEL MFLAGS
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?usage: sanitize.sh asan|tsan}
jobs=${JOBS:-2}
supp="$root/scripts/sanitizers"

# -O1 keeps the instrumented tests quick without the compile time of -O2; line tables are all a
# report needs. Under the sanitizers g++ 12 warns of "maybe uninitialized" members deep inside
# libstdc++ (std::function in <regex>), a known false positive of its instrumented code.
common_flags=(-DCMAKE_BUILD_TYPE=Sanitize "-DCMAKE_CXX_FLAGS_SANITIZE=-O1 -g1 -Wno-maybe-uninitialized"
              -DORVAK_WERROR=ON -DORVAK_BUILD_BENCH=OFF)

case "$kind" in
  asan)
    build="$root/build-asan"
    cmake_flags=(-DORVAK_SANITIZE=ON)
    targets=(test_util test_config test_logger test_builds test_http test_checksum test_platform test_upload
             test_interactive test_commands test_man)
    # The test bed's own tests don't run orvak's code under the sanitizer's eye in a way the unit
    # tests don't, and its end-to-end suite is the slow part of CI.
    ctest_select=(-E '^testbed\.')
    ;;
  tsan)
    build="$root/build-tsan"
    cmake_flags=(-DORVAK_TSAN=ON)
    targets=(test_util test_http test_platform test_upload)
    # The multipart tests that keep parts in flight on threads; not the threshold test, whose
    # "at least two parts at once" needs parts that arrive faster than ThreadSanitizer lets
    # 5 MiB bodies go (and which takes most of a minute under it). The programs run as shards
    # of their cases, so GoogleTest's filter chooses the cases.
    export GTEST_FILTER='WorkerPool.*:ClientTest.*:DirectoryUploadTest.*'
    GTEST_FILTER+=':TransferTest.PartFailures*:TransferTest.AMultipartFileThatChanged*'
    GTEST_FILTER+=':TransferTest.StorageThatStalls*'
    # Lines of many threads waiting above the live block for its drawing.
    GTEST_FILTER+=':ConsoleLines.*'
    # The scan's checksum threads.
    GTEST_FILTER+=':ScanTest.ManyFilesAreChecksummedInWalkOrder:ScanTest.ATreeChanged*'
    # The exchange loop (woken and cut from other threads, beside roundTrip on threads).
    GTEST_FILTER+=':ExchangeLoop.*'
    ctest_select=(-R '^test_(util|http|platform|upload)\.')
    ;;
  *)
    echo "sanitize.sh: unknown kind '$kind' (asan or tsan)" >&2
    exit 2
    ;;
esac

reports="$build/sanitizer-reports"
cmake -S "$root" -B "$build" "${common_flags[@]}" "${cmake_flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
rm -rf "$reports"
mkdir -p "$reports"

# halt_on_error: the first report ends the process, so a test can't pass over it.
# The exit codes tell a sanitizer's end from the tool's own exit codes.
export ASAN_OPTIONS="log_path=$reports/asan:halt_on_error=1:exitcode=86:detect_leaks=1:strict_string_checks=1"
ASAN_OPTIONS+=":detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$reports/ubsan:halt_on_error=1:exitcode=87:print_stacktrace=1"
export TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:exitcode=88:suppressions=$supp/tsan.supp"
TSAN_OPTIONS+=":second_deadlock_stack=1"

# A few tests check timing (such as parts overlapping at the server) calibrated for the normal
# build; under a sanitizer's slowdown such a check may miss, so a failed test gets up to two more
# tries. Sanitizer reports are never retried away: any report file fails the run below.
status=0
(cd "$build" && ctest --output-on-failure -j "$jobs" --repeat until-pass:3 "${ctest_select[@]}") || status=$?

shopt -s nullglob
found=("$reports"/*)
if ((${#found[@]} > 0)); then
  echo "sanitize.sh: $kind reports (${#found[@]} files in $reports):" >&2
  for f in "${found[@]}"; do
    echo "==== $f" >&2
    cat "$f" >&2
  done
  status=1
fi
exit "$status"
