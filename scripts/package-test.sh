#!/usr/bin/env bash
# Checks the Debian package that `make package` made, without installing it on this machine: its
# name, fields and file list, then its files unpacked into a scratch root (dpkg -x): the installed
# orvak runs, and its manual page renders without a warning and names every command and flag
# that the installed orvak's own help lists.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "package-test: ok: $what"
  else
    failed=$((failed + 1))
    echo "package-test: FAILED: $what"
  fi
}
same() {  # same WANT GOT: prints both when they differ
  [[ "$1" == "$2" ]] && return 0
  printf '  want: %s\n  got:  %s\n' "${1//$'\n'/ | }" "${2//$'\n'/ | }"
  return 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb="$build/packages/orvak_${version}_${arch}.deb"
if [[ ! -f $deb ]]; then
  echo "package-test: $deb is missing; run 'make package' first" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The package's files: exactly these, owned by root, the executable 0755 and the rest 0644.
want_files="-rwxr-xr-x root/root ./usr/bin/orvak
-rw-r--r-- root/root ./usr/share/bash-completion/completions/orvak
-rw-r--r-- root/root ./usr/share/doc/orvak/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/orvak/copyright
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/orvak.fish
-rw-r--r-- root/root ./usr/share/man/man1/orvak.1.gz
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_orvak"
got_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort -k3)
check "the package holds the executable, three completion scripts, the manual page, copyright and changelog" \
  same "$want_files" "$got_files"

field() { dpkg-deb -f "$deb" "$1"; }
check "Package, Version and Architecture" same "orvak $version $arch" "$(field Package) $(field Version) $(field Architecture)"
depends=$(field Depends)
check "Depends names libcurl4 (>= 7.88), which orvak loads at run time: $depends" \
  grep -qE '(^|, )libcurl4 \(>= 7\.88\)(,|$)' <<< "$depends"
check "Depends has the C library that dpkg-shlibdeps found" grep -qE '(^|, )libc6 \(>= [0-9.]+\)' <<< "$depends"
check "Recommends bash-completion, without which bash completes nothing" same "bash-completion" "$(field Recommends)"
check "Maintainer, Section and Description are set" \
  test -n "$(field Maintainer)" -a "$(field Section)" = utils -a -n "$(field Description)"

dpkg-deb -x "$deb" "$scratch/root"
orvak="$scratch/root/usr/bin/orvak"
mkdir -p "$scratch/home"
run() { HOME="$scratch/home" "$orvak" "$@"; }
check "the installed orvak runs: orvak version" same "Orvak CLI v$version" "$(run version | head -n 1)"
check "the installed orvak is stripped" grep -q ', stripped' <<< "$(file -b "$orvak")"
check "the bash completion script is the installed orvak's own" \
  cmp -s "$scratch/root/usr/share/bash-completion/completions/orvak" <(run completion bash)

# Every command below the root, from the installed orvak's help ("Available Commands:").
commands=()
walk() {
  local path=$1 sub
  for sub in $(run help $path | awk '/^Available Commands:/ { on = 1; next } /^$/ { on = 0 } on { print $1 }'); do
    commands+=("${path:+$path }$sub")
    walk "${path:+$path }$sub"
  done
}
walk ""
page="$scratch/root/usr/share/man/man1/orvak.1.gz"
check "groff reads the manual page without a warning" same "" "$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2> "$scratch/man.err" | col -bx)
check "man -l renders the page quietly" same "" "$(cat "$scratch/man.err")"
missing=()
for cmd in "${commands[@]}"; do
  grep -qxE " +orvak $cmd" <<< "$rendered" || missing+=("orvak $cmd")
  for flag in $(run help $cmd | awk '/^Flags:/ { on = 1; next } /^$/ { on = 0 } on' | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    [[ $flag == --help ]] && continue
    grep -qE -- "(^| )$flag( |,|$)" <<< "$rendered" || missing+=("orvak $cmd $flag")
  done
done
check "the page has a section for each of the ${#commands[@]} commands and names each flag" same "" "${missing[*]}"
missing=()
for section in SYNOPSIS DESCRIPTION COMMANDS OPTIONS "JSON OUTPUT" ENVIRONMENT FILES "EXIT STATUS" EXAMPLES; do
  grep -qx "$section" <<< "$rendered" || missing+=("$section")
done
check "the page has its sections" same "" "${missing[*]}"

doc="$scratch/root/usr/share/doc/orvak"
check "the changelog's newest entry is this version" \
  same "orvak ($version)" "$(zcat "$doc/changelog.gz" | head -n 1 | grep -oE '^orvak \([^)]*\)')"
check "the compressed files carry no name or time (gzip -n)" \
  same "" "$(for f in "$page" "$doc/changelog.gz"; do file -b "$f" | grep -E 'was |last modified' || true; done)"
# Debian's own checks of a package: no error (warnings and notes are printed, not failed on).
lintian_out=$(lintian --tag-display-limit 0 --allow-root "$deb" 2>&1 || true)
[[ -n $lintian_out ]] && sed 's/^/  lintian: /' <<< "$lintian_out"
check "lintian reports no error" same "" "$(grep -E '^E: ' <<< "$lintian_out" || true)"

echo "package-test: $passed passed, $failed failed"
((failed == 0))
