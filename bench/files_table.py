#!/usr/bin/env python3
"""Prints the JSON lines of bench/files.sh (measure.py's, on stdin) as one table: per target,
data set and cores, each client's medians, the connections per file the servers counted, the
ratios of orvak to rclone and to the floor, and whether the goals are met:
wall <= 0.6 x rclone's, CPU <= 0.35 x rclone's, wall <= 1.25 x the floor's (against the sink),
and at most 0.05 connections per file. Labels are "CLIENT TARGET SET cores=CORES"."""
import json, sys

GOALS = {"wall_rclone": 0.6, "cpu_rclone": 0.35, "wall_floor": 1.25, "connections_per_file": 0.05}

rows = [json.loads(l) for l in sys.stdin if l.strip().startswith("{")]
groups = {}
for r in rows:
    client, _, group = r["label"].partition(" ")
    groups.setdefault(group, {})[client] = r


def cell(v, fmt):
    return "" if v is None else format(v, fmt)


print("| target | set | cores | client | wall s | CPU s | peak RSS MB | files/s | conn./file | "
      "wall / rclone | CPU / rclone | wall / floor | exit codes |")
print("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
verdicts = []
for group, clients in groups.items():
    parts = group.split(" ")
    target, dataset, cores = parts[0], parts[1], parts[2].removeprefix("cores=") if len(parts) > 2 else ""
    rc, fl = clients.get("rclone"), clients.get("floor")
    for name, r in clients.items():
        ratios = ["", "", ""]
        if name.startswith("orvak"):
            if rc:
                ratios[0] = f"{r['wall_s'] / rc['wall_s']:.2f}"
                ratios[1] = f"{r['cpu_s'] / max(rc['cpu_s'], 1e-9):.2f}"
            if fl:
                ratios[2] = f"{r['wall_s'] / fl['wall_s']:.2f}"
        print(f"| {target} | {dataset} | {cores} | {name} | {r['wall_s']:.3f} | {r['cpu_s']:.3f} | "
              f"{r['rss_mb']:.1f} | {cell(r.get('files_per_s'), ',.0f')} | "
              f"{cell(r.get('connections_per_file'), '.3f')} | {' | '.join(ratios)} | "
              f"{','.join(map(str, r['exit_codes']))} |")
    o = clients.get("orvak")
    if not o:
        continue
    checks = []
    if rc:
        checks.append(("wall <= 0.6 x rclone", o["wall_s"] / rc["wall_s"], GOALS["wall_rclone"]))
        checks.append(("CPU <= 0.35 x rclone", o["cpu_s"] / max(rc["cpu_s"], 1e-9), GOALS["cpu_rclone"]))
    if fl and target == "sink":
        checks.append(("wall <= 1.25 x floor", o["wall_s"] / fl["wall_s"], GOALS["wall_floor"]))
    if "connections_per_file" in o:
        checks.append(("connections/file <= 0.05", o["connections_per_file"], GOALS["connections_per_file"]))
    for what, value, goal in checks:
        verdicts.append(f"{group}: {what}: {value:.3f} {'met' if value <= goal else 'NOT met'}")
print()
for v in verdicts:
    print(v)
