#!/usr/bin/env bash
# Uploads by orvak, side by side with `rclone copy --transfers 32` and `aws s3 cp --recursive`
# (PEERS), to the discard sink (which presigns and checks real SigV4 URLs) and to the test bed's
# S3-compatible store (TARGETS). Data sets:
#   2000x64KiB   2,000 files of 64 KiB: orvak and the peers, sink and store
#   10000x4KiB   10,000 files of 4 KiB: orvak and rclone to the sink, orvak to the store (files/s)
#   large        4 files of 300 MiB + 100 files of 1 MiB: orvak and the peers, sink and store
#   40x100MiB    orvak alone to the sink (peak memory)
#   100000x0     100,000 empty files, orvak to the sink, and the scan alone (`--dry-run`) against
#                `find -type f | wc -l` and `find -type f -printf '%s\n'` (which examines every
#                file, as a scan that sizes them must) (only with HUGE=1)
#   20GiB-sparse one sparse file of 20 GiB, multipart, orvak to the sink against `curl -T`
#                streaming it to the sink (only with SPARSE=1)
# SETS picks data sets by name (default: all but the two above; SETS= with HUGE=1 or SPARSE=1
# runs only those); TARGETS=sink skips the store, PEERS=rclone leaves out aws.
source "$(dirname "$0")/common.sh"
targets=${TARGETS:-sink store}
peers=${PEERS:-rclone aws}
sets=${SETS-2000x64KiB 10000x4KiB large 40x100MiB}
[[ ${HUGE:-0} == 1 ]] && sets+=" 100000x0"
[[ ${SPARSE:-0} == 1 ]] && sets+=" 20GiB-sparse"
want() { [[ " $sets " == *" $1 "* ]]; }

want 2000x64KiB && make_files "$data/set-a" 2000 65536
if want large; then
  make_files "$data/set-b-big" 4 $((300 << 20))
  make_files "$data/set-b-small" 100 $((1 << 20))
  # The large-file set as one tree of hard links to the files made above.
  rm -rf "$data/set-b-tree"; mkdir -p "$data/set-b-tree"; cp -al "$data/set-b-big/d000" "$data/set-b-tree/big"
  cp -al "$data/set-b-small/d000" "$data/set-b-tree/small"; printf 'MZ' > "$data/set-b-tree/game.exe"
fi
want 40x100MiB && make_files "$data/set-c" 40 $((100 << 20))
want 10000x4KiB && make_files "$data/set-e" 10000 4096
want 100000x0 && make_files "$data/set-f" 100000 0
want 20GiB-sparse && make_sparse "$data/set-g" $((20 << 30))
for d in set-a set-b-tree set-c set-e; do if [[ -d $data/$d ]]; then warm "$data/$d"; fi; done

sink() { start_sink; run_orvak "$1" "$2" "$SINK" "$SINK/api/v3" "$SINK/cloud-builds" sink-token; }
store() { start_testbed; run_orvak "$1" "$2" "$TB_S3" "$TB_API" "$TB_CLOUD" "$TB_TOKEN"; stop_servers; }
# peer TOOL LABEL DIR ENDPOINT
peer() { case $1 in rclone) run_rclone "$2" "$3" "$4" ;; aws) run_aws "$2" "$3" "$4" ;; esac; }

# side_by_side NAME DIR FILES [PEERS]: orvak and the peers to the sink, then to the store (a
# fresh store for each client keeps the disk small).
side_by_side() {
  local name=$1 dir=$2 files=$3 with=${4-$peers} tool
  rate=(--files "$files")
  if [[ $targets == *sink* ]]; then
    sink "sink-$name" "$dir"
    for tool in $with; do peer "$tool" "sink-$name" "$dir" "$SINK"; done
    stop_servers
  fi
  if [[ $targets == *store* ]]; then
    store "store-$name" "$dir"
    for tool in $with; do
      [[ $name == 10000x4KiB ]] && continue  # the peers to the store: the two sets of before
      start_testbed; peer "$tool" "store-$name" "$dir" "$TB_S3"; stop_servers
    done
  fi
  rate=()
}

{
  want 2000x64KiB && side_by_side 2000x64KiB "$data/set-a" 2001
  want 10000x4KiB && side_by_side 10000x4KiB "$data/set-e" 10001 "$([[ $peers == *rclone* ]] && echo rclone)"
  want large && side_by_side large "$data/set-b-tree" 105
  if want 40x100MiB; then
    sink "sink-40x100MiB" "$data/set-c"; stop_servers
  fi
  if want 100000x0; then
    rate=(--files 100001)
    sink "sink-100000x0" "$data/set-f"; stop_servers
    home=$(mktemp -d)
    $measure --label "orvak scan-100000x0" "${rate[@]}" -- env HOME="$home" "$orvak" builds upload --dry-run \
      --game-id 550e8400-e29b-41d4-a716-446655440000 --exec-path game.exe --local-directory "$data/set-f" \
      --build-type major --game-version 1.0.0 --sdk-version 4.0.21
    $measure --label "find scan-100000x0" "${rate[@]}" -- sh -c "find '$data/set-f' -type f | wc -l"
    # The floor of a scan that must know every file's size: find examining each file too.
    $measure --label "find-size scan-100000x0" "${rate[@]}" -- sh -c "find '$data/set-f' -type f -printf '%s\n' | wc -l"
    rm -rf "$home"; rate=()
  fi
  if want 20GiB-sparse; then
    rate=(--bytes $((20 << 30)))
    sink "sink-20GiB-sparse" "$data/set-g"
    run_curl "sink-20GiB-sparse" "$data/set-g/big.bin" "$SINK"
    stop_servers; rate=()
  fi
} | tee "$data/upload.jsonl" | python3 "$root/bench/table.py"
