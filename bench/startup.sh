#!/usr/bin/env bash
# Start-up time of the executable, with an empty program's as the floor of this machine.
source "$(dirname "$0")/common.sh"
home=$(mktemp -d)
printf 'int main() { return 0; }\n' > "$data/empty.c"
cc -O2 -o "$data/empty" "$data/empty.c"
# hyperfine starts each command itself (-N, no shell); HOME comes from its own environment.
HOME="$home" hyperfine -N --warmup 20 --runs 200 --export-json "$data/startup.json" \
  "$data/empty" "$orvak version" "$orvak --help" > /dev/null 2>&1
python3 - "$data/startup.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print(f"| {'command':30} | {'median ms':>9} | {'mean ms':>8} | {'user ms':>8} | {'system ms':>9} |")
print(f"|{'-'*32}|{'-'*11}|{'-'*10}|{'-'*10}|{'-'*11}|")
for r in results:
    name = r["command"].split("/")[-1]
    print(f"| {name:30} | {r['median']*1000:9.2f} | {r['mean']*1000:8.2f} | {r['user']*1000:8.2f} | {r['system']*1000:9.2f} |")
PY
rm -rf "$home"
