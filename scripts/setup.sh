#!/usr/bin/env bash
# Installs everything orvak needs to build and test on a fresh Debian 12 machine.
# Run as root; safe to run again (it only installs what is missing).
set -euo pipefail

APT_PACKAGES=(
  build-essential cmake make pkg-config git
  libcurl4-openssl-dev nlohmann-json3-dev libcli11-dev libfmt-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  python3 bash procps fish
  # The fuzzers: clang 16 (Debian 12's clang 14 can't compile libstdc++ 12's std::expected).
  clang-16 libclang-rt-16-dev
  # The Windows executable, cross-built, and Wine to test it.
  g++-mingw-w64-x86-64-posix wine wine64
)
# Node.js for the test bed: Debian's own only where no node is installed already (machines of
# this kind come with a newer one, which Debian's npm package would conflict with).
command -v node > /dev/null || APT_PACKAGES+=(nodejs)
command -v npm > /dev/null || APT_PACKAGES+=(npm)

# With --bench, also the peers and tools the benchmarks in bench/ compare with.
if [[ "${1:-}" == "--bench" ]]; then
  APT_PACKAGES+=(hyperfine time awscli rclone)
fi

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing packages (${missing[*]}); run 'make setup' as root" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The local platform test bed (Node.js), when present.
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -f "$root/testbed/package-lock.json" ]]; then
  if [[ ! -d "$root/testbed/node_modules" || "$root/testbed/package-lock.json" -nt "$root/testbed/node_modules/.package-lock.json" ]]; then
    echo "setup: installing the test bed's npm packages"
    (cd "$root/testbed" && npm ci --no-audit --no-fund --loglevel=error)
  fi
fi
echo "setup: ready"
