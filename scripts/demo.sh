#!/usr/bin/env bash
# The main job on this machine: an offline preview of uploading the sample build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
orvak="$root/build/orvak"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home"
cd "$root/examples/sample-build"
"$orvak" version
"$orvak" config show
