#!/usr/bin/env python3
"""Prints the JSON lines of measure.py (on stdin) as a table, with ratios against a baseline:
   table.py BASELINE_LABEL_PREFIX  (rows whose label starts with "orvak" are compared with every
   other row of the same group; a group is the part of the label after the first space)."""
import json, sys

rows = [json.loads(l) for l in sys.stdin if l.strip().startswith("{")]
print(f"| {'what':44} | {'wall s':>7} | {'CPU s':>7} | {'peak RSS MB':>11} | {'rate':>13} | exit codes |")
print(f"|{'-'*46}|{'-'*9}|{'-'*9}|{'-'*13}|{'-'*15}|------------|")


def rate(r):
    if "files_per_s" in r:
        return f"{r['files_per_s']:,.0f} files/s"
    if "gb_per_s" in r:
        return f"{r['gb_per_s']:.2f} GB/s"
    return ""


for r in rows:
    print(f"| {r['label']:44} | {r['wall_s']:7.2f} | {r['cpu_s']:7.2f} | {r['rss_mb']:11.1f} | {rate(r):>13} | {','.join(map(str, r['exit_codes']))} |")
groups = {}
for r in rows:
    tool, _, group = r["label"].partition(" ")
    groups.setdefault(group, {})[tool] = r
print()
for group, tools in groups.items():
    if "orvak" not in tools:
        continue
    o = tools["orvak"]
    for tool, r in tools.items():
        if tool == "orvak":
            continue
        print(f"{group}: orvak / {tool}: wall {o['wall_s'] / r['wall_s']:.2f}, CPU {o['cpu_s'] / max(r['cpu_s'], 1e-9):.2f}, "
              f"RSS {o['rss_mb'] / r['rss_mb']:.2f}")
