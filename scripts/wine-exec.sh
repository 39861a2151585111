#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine: ctest's emulator for the test programs.
# scripts/windows-test.sh sets WINEPREFIX to a private prefix and keeps a wineserver running;
# without it the prefix is build-windows/wine-prefix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$root/build-windows/wine-prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# File names on the Unix side are UTF-8.
export LC_ALL=${LC_ALL:-C.UTF-8}
exec wine "$@"
