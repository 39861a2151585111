#!/usr/bin/env bash
# The main job, on this machine: starts the local platform (test bed), makes a sample build with
# one file large enough for a multipart upload, uploads it with orvak as a CI pipeline would,
# waits until the platform has processed it, then lists and shows it. Stops the test bed at the
# end (also on Ctrl+C or an error).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
orvak="${ORVAK_BINARY:-$root/build/orvak}"
work=$(mktemp -d)
bed_pid=""
cleanup() {
  [[ -n "$bed_pid" ]] && kill "$bed_pid" 2>/dev/null && wait "$bed_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== Starting the local Orvak platform (test bed)"
node --disable-warning=NodeVersionSupportWarning "$root/testbed/src/main.js" --quiet --processing-delay-ms 1500 \
  > "$work/testbed.out" 2> "$work/testbed.err" &
bed_pid=$!
for _ in $(seq 1 100); do
  grep -q '^TESTBED_READY$' "$work/testbed.out" 2>/dev/null && break
  kill -0 "$bed_pid" 2>/dev/null || { cat "$work/testbed.err" >&2; exit 1; }
  sleep 0.2
done
grep -q '^TESTBED_READY$' "$work/testbed.out" || { echo "the test bed did not start" >&2; exit 1; }
grep '^ORVAK_' "$work/testbed.out"
export ORVAK_API_BASE_URL=$(sed -n 's/^ORVAK_API_BASE_URL=//p' "$work/testbed.out")
export ORVAK_CLOUD_BUILDS_URL=$(sed -n 's/^ORVAK_CLOUD_BUILDS_URL=//p' "$work/testbed.out")
token=$(sed -n 's/^ORVAK_ACCESS_TOKEN=//p' "$work/testbed.out")

echo
echo "== Making a sample build in $work/SampleGame"
mkdir -p "$work/home" "$work/SampleGame/Data/Levels" "$work/SampleGame/Data/Audio"
cp -r "$root/examples/sample-build/Windows/." "$work/SampleGame/"
head -c 2000000 /dev/urandom > "$work/SampleGame/Data/Levels/level2.pak"
head -c 300000 /dev/urandom > "$work/SampleGame/Data/Audio/theme.ogg"
head -c 110000000 /dev/urandom > "$work/SampleGame/Data/assets.bundle"  # above 100 MiB: multipart
export HOME="$work/home"
cd "$work"

echo
echo "== orvak auth set-token"
"$orvak" auth set-token --access-token "$token"
game=550e8400-e29b-41d4-a716-446655440000

echo
echo "== orvak builds upload --no-interactive --poll"
"$orvak" builds upload --game-id "$game" --exec-path game.exe --local-directory SampleGame \
  --build-type major --game-version 1.0.0 --sdk-version 4.0.21 --changes-description "Demo build" \
  --no-interactive --poll --interval 1 | tee "$work/upload.log" | grep -v -E 'Uploading part|Part upload successful|Got signed URL|Executing part upload'
build=$(sed -n 's/^ℹ️  Build ID: *//p' "$work/upload.log" | tail -n 1)

echo
echo "== orvak builds list"
"$orvak" builds list --game-id "$game"
echo
echo "== orvak builds get"
"$orvak" builds get --game-id "$game" --build-id "$build"
