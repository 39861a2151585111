# Shared by the benchmark scripts: paths, data sets, and starting the local servers.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}
orvak="$build/orvak"
runs=${RUNS:-5}
data=${BENCH_DIR:-/tmp/orvak-bench}
measure="python3 $root/bench/measure.py --runs $runs"
mkdir -p "$data"

# make_files DIR COUNT SIZE: COUNT files of SIZE bytes of random data (kept between runs).
make_files() {
  local dir=$1 count=$2 size=$3
  [[ -f "$dir/.complete-$count-$size" ]] && return 0
  rm -rf "$dir"
  mkdir -p "$dir"
  python3 - "$dir" "$count" "$size" <<'PY'
import os, sys
d, n, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
block = os.urandom(min(size, 1 << 20)) or b""
for i in range(n):
    sub = os.path.join(d, f"d{i // 1000:03d}")
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, f"f{i:05d}.bin"), "wb") as f:
        left = size
        f.write(os.urandom(min(16, size)))  # every file differs (but an empty one)
        left -= min(16, size)
        while left > 0:
            f.write(block[:min(left, len(block))])
            left -= min(left, len(block))
PY
  printf 'MZ' > "$dir/game.exe"
  touch "$dir/.complete-$count-$size"
}

# make_sparse DIR SIZE: one sparse file DIR/big.bin of SIZE bytes (zeros, no blocks on disk).
make_sparse() {
  local dir=$1 size=$2
  [[ -f "$dir/.complete-sparse-$size" ]] && return 0
  rm -rf "$dir"
  mkdir -p "$dir"
  truncate -s "$size" "$dir/big.bin"
  printf 'MZ' > "$dir/game.exe"
  touch "$dir/.complete-sparse-$size"
}

warm() { find "$1" -type f -print0 | xargs -0 cat > /dev/null; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Servers run on SERVER_CPUS when set (taskset -c), away from the cores the clients are pinned to.
on_server_cpus=()
[[ -n ${SERVER_CPUS:-} ]] && on_server_cpus=(taskset -c "$SERVER_CPUS")

pids=()
stop_servers() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; pids=(); }
trap stop_servers EXIT

# start_testbed: sets TB_API, TB_CLOUD, TB_TOKEN, TB_S3 (the store as S3 clients reach it).
start_testbed() {
  local out=$data/testbed.out proxy_port
  proxy_port=$(free_port)
  # The platform checks a build's objects (reading them back) after its processing delay; a long
  # delay keeps that work out of the measured runs, which only the orvak runs would pay for.
  "${on_server_cpus[@]}" node --disable-warning=NodeVersionSupportWarning "$root/testbed/src/main.js" --quiet --processing-delay-ms 3600000 \
    --proxy-port "$proxy_port" > "$out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 150); do grep -q '^TESTBED_READY$' "$out" 2>/dev/null && break; sleep 0.2; done
  TB_API=$(sed -n 's/^ORVAK_API_BASE_URL=//p' "$out")
  TB_CLOUD=$(sed -n 's/^ORVAK_CLOUD_BUILDS_URL=//p' "$out")
  TB_TOKEN=$(sed -n 's/^ORVAK_ACCESS_TOKEN=//p' "$out")
  TB_S3="http://127.0.0.1:$proxy_port"
}

# start_sink: sets SINK (the discard sink, for every client) and SINK_STATS (its count of
# connections and requests). It runs as SINK_WORKERS processes (default 6).
start_sink() {
  local out=$data/sink.out
  rm -f "$out"
  SINK_WORKERS=${SINK_WORKERS:-6} "${on_server_cpus[@]}" node "$root/bench/discard_sink.mjs" > "$out" 2>> "$data/sink.err" &
  pids+=($!)
  for _ in $(seq 1 150); do grep -q '^SINK_STATS_URL=' "$out" 2>/dev/null && break; sleep 0.1; done
  SINK=$(sed -n 's/^SINK_URL=//p' "$out")
  SINK_STATS=$(sed -n 's/^SINK_STATS_URL=//p' "$out")
}

# The clients. $1: label, $2: directory, $3: S3 endpoint, $4: orvak API base, $5: cloud base, $6: token
# Extra arguments of measure.py for the next runs (--files N, --bytes N: the rate columns), and
# more of them for every client (--warmup, --cpus, --stats-url); a shell command run before every
# run of every client (reading the data set into the page cache).
rate=()
extra=()
before_each=":"
run_orvak() {
  local home; home=$(mktemp -d)
  # Each run starts without the state files of the one before.
  $measure --label "${orvak_label:-orvak} $1" "${rate[@]}" "${extra[@]}" --before "rm -rf '$home/.orvak-upload-state'; $before_each" -- env HOME="$home" ORVAK_API_BASE_URL="$4" ORVAK_CLOUD_BUILDS_URL="$5" \
    ACCESS_TOKEN="$6" "$orvak" builds upload --no-interactive --game-id 550e8400-e29b-41d4-a716-446655440000 \
    --exec-path game.exe --local-directory "$2" --build-type major --game-version 1.0.0 --sdk-version 4.0.21
  rm -rf "$home"
}
run_aws() {
  local cfg; cfg=$(mktemp)
  printf '[default]\nregion = us-east-1\ns3 =\n  addressing_style = path\n  max_concurrent_requests = 32\n' > "$cfg"
  $measure --label "aws $1" "${rate[@]}" "${extra[@]}" --before "$before_each" -- env AWS_CONFIG_FILE="$cfg" AWS_ACCESS_KEY_ID=S3RVER AWS_SECRET_ACCESS_KEY=S3RVER \
    /usr/bin/aws s3 cp --recursive --only-show-errors --endpoint-url "$3" "$2" "s3://orvak-builds/aws-$RANDOM"
  rm -f "$cfg"
}
run_rclone() {
  $measure --label "rclone $1" "${rate[@]}" "${extra[@]}" --before "$before_each" -- env -u AWS_CA_BUNDLE RCLONE_S3_PROVIDER=Other RCLONE_S3_ENDPOINT="$3" \
    RCLONE_S3_ACCESS_KEY_ID=S3RVER RCLONE_S3_SECRET_ACCESS_KEY=S3RVER RCLONE_S3_FORCE_PATH_STYLE=true \
    RCLONE_S3_REGION=us-east-1 RCLONE_S3_NO_HEAD=true RCLONE_S3_NO_CHECK_BUCKET=true RCLONE_CONFIG=/dev/null \
    rclone copy --transfers 32 --checkers 32 --no-check-dest --ignore-checksum "$2" ":s3:orvak-builds/rclone-$RANDOM"
}
# The floor of one stream into the sink: `curl -T` of file $2, unsigned, to the sink's /raw/.
run_curl() {
  $measure --label "curl-T $1" "${rate[@]}" -- curl -sS -o /dev/null -T "$2" "$3/raw/curl-$RANDOM"
}
# The floor: the upload's two requests per file and nothing else ($3: cloud-builds URL, $4:
# session token, $5: build ID).
run_floor() {
  $measure --label "floor $1" "${rate[@]}" "${extra[@]}" --before "$before_each" -- "$build/bench/bench_floor" \
    --cloud-builds "$3" --token "$4" --build-id "$5" --transfers 32 "$2"
}
