#!/usr/bin/env bash
# Runs the Windows build's tests under Wine: the unit tests and the command-output tests of
# build-windows (ctest, each test program under Wine, against servers on 127.0.0.1 that the
# tests start and stop), then the end-to-end upload of orvak.exe to the local test bed.
#
# The Wine prefix is private to the build (build-windows/wine-prefix, made on first use). One
# wineserver is started and warmed up before the tests and stopped after them; without it every
# test program would pay for a server start of its own (about 3 s).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build-windows}
jobs=${JOBS:-2}

if [[ ! -x $build/orvak.exe ]]; then
  echo "windows-test: $build/orvak.exe is missing; run 'make windows' first" >&2
  exit 1
fi

export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix}
export WINEDEBUG=-all
# No Mono or Gecko installers: a console program needs neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
# File names on the Unix side are UTF-8.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "windows-test: creating the Wine prefix $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wine wineboot --init </dev/null >/dev/null 2>&1
  wineserver -w
fi

# Persistent for the whole run (an already running one for this prefix is used as it is).
wineserver -p </dev/null >/dev/null 2>&1 || true
trap 'wineserver -k 2>/dev/null || true' EXIT
# Warm-up: the first program start loads the prefix and starts its services, which live as long
# as the server (none of them may hold this script's output open).
wine "$build/orvak.exe" version </dev/null >/dev/null 2>&1

start=$SECONDS
# A failed test runs once more: under load Wine now and then ends a test program at start-up,
# before it prints a line (seen as "Failed 0.04 sec" with no output at all). A test that fails
# for a reason of its own fails both times; one that passed only on its second run is named
# below, so a flaky test stays visible.
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2)
echo "windows-test: unit and command-output tests took $((SECONDS - start)) s"
awk '/ Testing: / { name = $3 } /^Test Failed/ { print "windows-test: passed on its second run only: " name }' \
  "$build/Testing/Temporary/LastTest.log" | sort -u
# The tests skipped under Wine, each with the reason it gave.
awk '/^\[ RUN      \]/ { name = $4 } /: Skipped$/ { getline reason; print "windows-test: skipped " name ": " reason }' \
  "$build/Testing/Temporary/LastTest.log" | sort -u

start=$SECONDS
ORVAK_EXE="$build/orvak.exe" node --test "$root/scripts/windows-e2e.test.mjs"
echo "windows-test: end-to-end upload took $((SECONDS - start)) s"
