#!/usr/bin/env python3
"""Runs a command several times under /usr/bin/time and prints the medians of wall time,
user+system CPU and peak resident memory, as one JSON line (and the runs' exit codes).

  measure.py --runs 5 --label NAME [--before 'shell command'] [--files N] [--bytes N] -- COMMAND ARGS...

--before runs (unmeasured) before every run, e.g. to clear the destination. --files and --bytes
add the rates at the median wall time (files/s, GB/s) to the line."""
import argparse, json, os, statistics, subprocess, sys, tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--label", required=True)
    ap.add_argument("--before", default="")
    ap.add_argument("--files", type=int, default=0)
    ap.add_argument("--bytes", type=int, default=0)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    walls, cpus, rss, codes = [], [], [], []
    for _ in range(a.runs):
        if a.before:
            subprocess.run(a.before, shell=True, check=False)
        with tempfile.NamedTemporaryFile("r") as t:
            r = subprocess.run(["/usr/bin/time", "-o", t.name, "-f", "%e %U %S %M"] + cmd,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            e, u, s, m = t.read().split()[-4:]
        walls.append(float(e)); cpus.append(float(u) + float(s)); rss.append(int(m) / 1024); codes.append(r.returncode)
    line = {"label": a.label, "wall_s": statistics.median(walls), "cpu_s": statistics.median(cpus),
            "rss_mb": statistics.median(rss), "runs": a.runs, "exit_codes": codes}
    if a.files:
        line["files_per_s"] = a.files / max(line["wall_s"], 1e-9)
    if a.bytes:
        line["gb_per_s"] = a.bytes / 1e9 / max(line["wall_s"], 1e-9)
    print(json.dumps(line))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
