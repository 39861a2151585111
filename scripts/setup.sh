#!/usr/bin/env bash
# Installs what orvak needs on a fresh Debian 12 machine, in levels. Run as root; safe to run
# again (it only installs what is missing).
#
#   scripts/setup.sh               building, the demo and `make test`: the compiler, the
#                                  libraries, the test frameworks and the test bed (Node.js)
#   scripts/setup.sh --fuzz        also clang 16 for the fuzzers (make fuzz, fuzz-smoke)
#   scripts/setup.sh --windows     also mingw-w64 and Wine (make windows, windows-test,
#                                  windows-package)
#   scripts/setup.sh --bench       also the peers and tools of the benchmarks (make bench)
#   scripts/setup.sh --package     also what the Debian package and its test use (make package,
#                                  package-test)
#   scripts/setup.sh --format      also clang-format 14, the formatter of the sources (make format,
#                                  check-format)
#
# The levels combine (`--fuzz --windows`); each make target installs its own level, so only
# `make test`'s level is installed before anything else runs. The sanitizer builds need nothing
# more: gcc's sanitizer runtimes come with build-essential.
set -euo pipefail

usage="usage: setup.sh [--fuzz] [--windows] [--bench] [--package] [--format]"

APT_PACKAGES=(
  build-essential cmake make ninja-build pkg-config git
  libcurl4-openssl-dev nlohmann-json3-dev libcli11-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  python3 bash procps
  # fish, to test the fish completion script.
  fish
  # jq, to read orvak's JSON output in the end-to-end tests as a script would.
  jq
  # openssl, to make the certificate authority of the end-to-end test of an HTTPS platform.
  openssl
)
# Node.js for the test bed: Debian's own only where no node is installed already (machines of
# this kind come with a newer one, which Debian's npm package would conflict with).
command -v node > /dev/null || APT_PACKAGES+=(nodejs)
command -v npm > /dev/null || APT_PACKAGES+=(npm)

for level in "$@"; do
  case "$level" in
    # clang 16: Debian 12's clang 14 can't compile libstdc++ 12's std::expected.
    --fuzz) APT_PACKAGES+=(clang-16 libclang-rt-16-dev) ;;
    # The Windows executable, cross-built, and Wine to test it.
    --windows) APT_PACKAGES+=(g++-mingw-w64-x86-64-posix wine wine64) ;;
    --bench) APT_PACKAGES+=(hyperfine time awscli rclone valgrind) ;;
    # dpkg-shlibdeps (the package's library dependencies), file (which cpack uses to find the
    # programs among the files), man (the package test renders the installed page), lintian
    # (Debian's checks of the package, run by the package test).
    --package) APT_PACKAGES+=(dpkg-dev file man-db lintian) ;;
    # Debian 12's clang-format (14): the formatting it gives is what check-format expects.
    --format) APT_PACKAGES+=(clang-format) ;;
    -h | --help)
      echo "$usage"
      exit 0
      ;;
    *)
      echo "setup: unknown option '$level'; $usage" >&2
      exit 2
      ;;
  esac
done

missing=()
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>/dev/null || true)
for pkg in "${APT_PACKAGES[@]}"; do
  grep -q "^$pkg install ok installed$" <<< "$installed" || missing+=("$pkg")
done

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    command="make setup"
    (($# > 0)) && command="bash scripts/setup.sh $*"
    echo "setup: missing packages (${missing[*]}); run '$command' as root" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The local platform test bed's npm packages. A node_modules that is a link (one folder shared
# by several checkouts) is left as it is: npm ci would empty the folder it points to.
root=$(cd "$(dirname "$0")/.." && pwd)
modules="$root/testbed/node_modules"
if [[ -f "$root/testbed/package-lock.json" && ! -L "$modules" ]]; then
  if [[ ! -d "$modules" || "$root/testbed/package-lock.json" -nt "$modules/.package-lock.json" ]]; then
    echo "setup: installing the test bed's npm packages"
    (cd "$root/testbed" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
echo "setup: ready${*:+ ($*)}"
