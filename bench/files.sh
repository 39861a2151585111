#!/usr/bin/env bash
# The per-file cost, side by side in one run: orvak, `rclone copy --transfers 32` and the floor
# (bench_floor: the upload's two requests per file on kept-alive connections, nothing else), on
#   2000x64KiB   2,000 files of 64 KiB (+ game.exe)
#   10000x4KiB   10,000 files of 4 KiB (+ game.exe)
# to the discard sink (SINK_WORKERS processes, default 6) and to the test bed's S3-compatible
# store, then prints the table with the ratios and the goals (bench/files_table.py).
#
# Every run is preceded by reading the data set into the page cache (rclone drops each file from
# it after reading), every client and set starts with one unmeasured run (cold servers), and the
# wall time is taken from the command's start to its exit (bench/measure.py).
#
#   CORES      the client's cores, one table each: "all" (no pinning) and lists for `taskset -c`
#              (default: "all 0,1", the second a 2-core machine)
#   SERVER_CPUS  the servers' cores (default: 2 to the last core), away from the clients' pair
#   RUNS       measured runs per row (default 5; the medians are given)
#   TARGETS    "sink store" (default) or one of them; SETS picks data sets
#   BASE_BUILD_DIR  a build of orvak to compare with (rows "orvak-base"), e.g. one of main
#   LARGE=1    also the large files, orvak (and orvak-base) to the sink: 4 x 300 MiB + 100 x 1 MiB,
#              40 x 100 MiB and one 4 GiB file
source "$(dirname "$0")/common.sh"
cores=${CORES-all 0,1}
targets=${TARGETS:-sink store}
sets=${SETS-2000x64KiB 10000x4KiB}
last=$(($(nproc) - 1))
export SERVER_CPUS=${SERVER_CPUS-2-$last}
on_server_cpus=()
[[ -n $SERVER_CPUS ]] && on_server_cpus=(taskset -c "$SERVER_CPUS")
build_id=550e8400-e29b-41d4-a716-446655440000
want() { [[ " $sets " == *" $1 "* ]]; }

declare -A dir files
want 2000x64KiB && { make_files "$data/set-a" 2000 65536; dir[2000x64KiB]=$data/set-a; files[2000x64KiB]=2001; }
want 10000x4KiB && { make_files "$data/set-e" 10000 4096; dir[10000x4KiB]=$data/set-e; files[10000x4KiB]=10001; }
if [[ ${LARGE:-0} == 1 ]]; then
  make_files "$data/set-b-big" 4 $((300 << 20))
  make_files "$data/set-b-small" 100 $((1 << 20))
  rm -rf "$data/set-b-tree"; mkdir -p "$data/set-b-tree"; cp -al "$data/set-b-big/d000" "$data/set-b-tree/big"
  cp -al "$data/set-b-small/d000" "$data/set-b-tree/small"; printf 'MZ' > "$data/set-b-tree/game.exe"
  make_files "$data/set-c" 40 $((100 << 20))
  make_files "$data/set-h" 1 $((4 << 30))
fi

# clients LABEL DIR TARGET: orvak (and the base build), rclone and the floor on one data set.
clients() {
  local label=$1 d=$2 target=$3
  before_each="find '$d' -type f -print0 | xargs -0 cat > /dev/null"
  if [[ $target == sink ]]; then
    local saved=("${extra[@]}")
    extra+=(--stats-url "$SINK_STATS")
    run_orvak "$label" "$d" "$SINK" "$SINK/api/v3" "$SINK/cloud-builds" sink-token
    [[ -n ${BASE_BUILD_DIR:-} ]] && orvak="$BASE_BUILD_DIR/orvak" orvak_label=orvak-base \
      run_orvak "$label" "$d" "$SINK" "$SINK/api/v3" "$SINK/cloud-builds" sink-token
    run_rclone "$label" "$d" "$SINK"
    run_floor "$label" "$d" "$SINK/cloud-builds" sink-session "$build_id"
    extra=("${saved[@]}")
  else
    # A fresh store for each client keeps its disk small; the floor's build and session are
    # made first, outside the measured runs.
    start_testbed; run_orvak "$label" "$d" "$TB_S3" "$TB_API" "$TB_CLOUD" "$TB_TOKEN"; stop_servers
    start_testbed; run_rclone "$label" "$d" "$TB_S3"; stop_servers
    start_testbed
    local session build_id_tb
    session=$(curl -sf -H "Authorization: Bearer $TB_TOKEN" "$TB_API/authentication/cli" | jq -r .sessionToken)
    build_id_tb=$(curl -sf -X POST -H "Authorization: Bearer $session" -H 'Content-Type: application/json' \
      -d "{\"gameVersionId\":\"$build_id\"}" "$TB_API/korrin-server/game-builds" | jq -r .buildId)
    run_floor "$label" "$d" "$TB_CLOUD" "$session" "$build_id_tb"
    stop_servers
  fi
}

{
  trap stop_servers EXIT  # this group is a subshell of its own
  for c in $cores; do
    extra=(--warmup 1)
    [[ $c != all ]] && extra+=(--cpus "$c")
    for target in $targets; do
      [[ $target == sink ]] && start_sink
      for s in $sets; do
        rate=(--files "${files[$s]}")
        clients "$target $s cores=$c" "${dir[$s]}" "$target"
      done
      [[ $target == sink ]] && stop_servers
    done
  done
  if [[ ${LARGE:-0} == 1 ]]; then
    extra=(--warmup 1); start_sink
    for s in large:set-b-tree 40x100MiB:set-c 4GiB:set-h; do
      d=$data/${s#*:}; before_each="find '$d' -type f -print0 | xargs -0 cat > /dev/null"; rate=()
      run_orvak "sink ${s%%:*} cores=all" "$d" "$SINK" "$SINK/api/v3" "$SINK/cloud-builds" sink-token
      [[ -n ${BASE_BUILD_DIR:-} ]] && orvak="$BASE_BUILD_DIR/orvak" orvak_label=orvak-base \
        run_orvak "sink ${s%%:*} cores=all" "$d" "$SINK" "$SINK/api/v3" "$SINK/cloud-builds" sink-token
    done
    stop_servers
  fi
} | tee "$data/files.jsonl" | python3 "$root/bench/files_table.py"
echo "load: $(uptime)"
