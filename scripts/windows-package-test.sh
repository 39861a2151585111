#!/usr/bin/env bash
# Checks the Windows zip that `make windows-package` made: one folder holding orvak.exe, the
# PowerShell completion script of the Linux build and README.txt, and nothing else.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
windows=${WINDOWS_DIR:-$root/build-windows}
build=${BUILD_DIR:-$root/build}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$windows/CMakeCache.txt")
name="orvak_${version}_windows_amd64"
zip="$windows/packages/$name.zip"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "windows-package: $*" >&2
  exit 1
}
[[ -f $zip ]] || fail "$zip is missing"
(cd "$scratch" && cmake -E tar xf "$zip")
got=$(cd "$scratch" && find . -type f | sort)
want="./$name/README.txt
./$name/orvak.exe
./$name/orvak.ps1"
[[ $got == "$want" ]] || fail "the zip holds $(echo $got), not $(echo $want)"
cmp -s "$scratch/$name/orvak.exe" "$windows/orvak.exe" || fail "its orvak.exe is not $windows/orvak.exe"
cmp -s "$scratch/$name/orvak.ps1" "$build/completions/orvak.ps1" ||
  fail "its orvak.ps1 is not the Linux build's $build/completions/orvak.ps1"
grep -q "^orvak $version for Windows" "$scratch/$name/README.txt" || fail "its README.txt doesn't name version $version"
echo "windows-package: $zip (orvak.exe, orvak.ps1, README.txt)"
