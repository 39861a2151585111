#!/usr/bin/env bash
# Uploads of two data sets by orvak, `aws s3 cp --recursive` and `rclone copy`, to the test bed's
# S3-compatible store and to a discard sink: (a) 2,000 files of 64 KiB, (b) 4 files of 300 MiB
# plus 100 files of 1 MiB. Then orvak alone to the sink: 40 files of 100 MiB (peak memory) and
# 5,000 files of 4 KiB (files per second). TARGETS=sink skips the store runs.
source "$(dirname "$0")/common.sh"
targets=${TARGETS:-sink store}
make_files "$data/set-a" 2000 65536
make_files "$data/set-b-big" 4 $((300 << 20))
make_files "$data/set-b-small" 100 $((1 << 20))
# Data set (b) as one tree of hard links to the files made above.
rm -rf "$data/set-b-tree"; mkdir -p "$data/set-b-tree"; cp -al "$data/set-b-big/d000" "$data/set-b-tree/big"
cp -al "$data/set-b-small/d000" "$data/set-b-tree/small"; cp "$data/set-a/game.exe" "$data/set-b-tree/"
make_files "$data/set-c" 40 $((100 << 20))
make_files "$data/set-d" 5000 4096
for d in set-a set-b-tree set-c set-d; do warm "$data/$d"; done

{
  for set in a b; do
    dir=$data/set-$set; [[ $set == b ]] && dir=$data/set-b-tree
    if [[ $targets == *sink* ]]; then
      start_sink
      run_orvak "sink-$set" "$dir" "$SINK" "$SINK/api/v3" "$SINK/cloud-builds" sink-token
      run_aws "sink-$set" "$dir" "$SINK"
      run_rclone "sink-$set" "$dir" "$SINK"
      stop_servers
    fi
    [[ $targets == *store* ]] || continue
    for tool in orvak aws rclone; do
      start_testbed  # a fresh store for each client keeps the disk small
      case $tool in
        orvak) run_orvak "store-$set" "$dir" "$TB_S3" "$TB_API" "$TB_CLOUD" "$TB_TOKEN" ;;
        aws) run_aws "store-$set" "$dir" "$TB_S3" ;;
        rclone) run_rclone "store-$set" "$dir" "$TB_S3" ;;
      esac
      stop_servers
    done
  done
  start_sink
  run_orvak "sink-40x100MiB" "$data/set-c" "$SINK" "$SINK/api/v3" "$SINK/cloud-builds" sink-token
  run_orvak "sink-5000x4KiB" "$data/set-d" "$SINK" "$SINK/api/v3" "$SINK/cloud-builds" sink-token
  stop_servers
} | tee "$data/upload.jsonl" | python3 "$root/bench/table.py"
