#!/usr/bin/env bash
# The scan (walk + CRC-64/NVME of every byte) of a cached 2 GiB file and of 10,000 small
# files, against `cat` of the same bytes; and the dry run of the 10,000 files.
source "$(dirname "$0")/common.sh"
make_files "$data/scan-big/Big" 1 $((2 << 30))
make_files "$data/scan-small/Small" 10000 4096
warm "$data/scan-big"; warm "$data/scan-small"
home=$(mktemp -d)
{
  $measure --label "orvak scan-2GiB" -- "$build/bench/bench_scan" "$data/scan-big/Big"
  $measure --label "cat scan-2GiB" -- sh -c "cat '$data/scan-big/Big/d000/f00000.bin' > /dev/null"
  $measure --label "orvak scan-10k-files" -- "$build/bench/bench_scan" "$data/scan-small/Small"
  $measure --label "cat scan-10k-files" -- sh -c "find '$data/scan-small/Small' -type f -print0 | xargs -0 cat > /dev/null"
  $measure --label "orvak dry-run-10k-files" -- env HOME="$home" "$orvak" builds upload --dry-run \
    --game-id 550e8400-e29b-41d4-a716-446655440000 --exec-path game.exe --local-directory "$data/scan-small/Small" \
    --build-type major --game-version 1 --sdk-version 4
  $measure --label "cat dry-run-10k-files" -- sh -c "find '$data/scan-small/Small' -type f -print0 | xargs -0 cat > /dev/null"
} | tee "$data/scan.jsonl" | python3 "$root/bench/table.py"
rm -rf "$home"
