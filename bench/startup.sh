#!/usr/bin/env bash
# Start-up time of the executable.
source "$(dirname "$0")/common.sh"
home=$(mktemp -d)
RUNS=20
measure="python3 $root/bench/measure.py --runs 20"
{
  $measure --label "orvak version" -- env HOME="$home" "$orvak" version
  $measure --label "orvak help" -- env HOME="$home" "$orvak" --help
} | tee "$data/startup.jsonl" | python3 "$root/bench/table.py"
if command -v hyperfine > /dev/null; then
  hyperfine --warmup 3 --runs 30 -N "env HOME=$home $orvak version" "env HOME=$home $orvak --help" 2>/dev/null || true
fi
rm -rf "$home"
