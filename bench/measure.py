#!/usr/bin/env python3
"""Runs a command several times and prints the medians of wall time, user+system CPU and peak
resident memory, as one JSON line (and the runs' exit codes).

  measure.py --runs 5 --label NAME [--before 'shell command'] [--warmup N] [--cpus 0,1]
             [--stats-url URL] [--files N] [--bytes N] -- COMMAND ARGS...

The wall time is taken exactly: from just before the command is started to the moment wait4()
returns its exit (no polling), and the CPU and peak memory come from that wait's resource usage
of the command and all its children. --before runs (unmeasured) before every run, warm-up runs
included, e.g. to clear the destination or read the data set into the page cache. --warmup runs
the command that many times first, unmeasured (cold servers). --cpus runs it under
`taskset -c CPUS` (taskset executes the command itself, so the usage is the command's).
--stats-url is read (a JSON object with "connections" and "requests") before and after every
run: the line then gives the median TCP connections and requests the servers saw per run.
--files and --bytes add the rates at the median wall time (files/s, GB/s), and with
--stats-url the connections per file."""
import argparse, json, os, statistics, subprocess, sys, time, urllib.request


def stats(url):
    with urllib.request.urlopen(url, timeout=30) as r:
        return json.load(r)


def once(cmd):
    devnull = os.open(os.devnull, os.O_RDWR)
    try:
        start = time.perf_counter()
        p = subprocess.Popen(cmd, stdin=devnull, stdout=devnull, stderr=devnull)
        _, status, usage = os.wait4(p.pid, 0)
        wall = time.perf_counter() - start
        p.returncode = os.waitstatus_to_exitcode(status)
    finally:
        os.close(devnull)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024, p.returncode


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--label", required=True)
    ap.add_argument("--before", default="")
    ap.add_argument("--warmup", type=int, default=0)
    ap.add_argument("--cpus", default="")
    ap.add_argument("--stats-url", default="")
    ap.add_argument("--files", type=int, default=0)
    ap.add_argument("--bytes", type=int, default=0)
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    if a.cpus:
        cmd = ["taskset", "-c", a.cpus] + cmd
    walls, cpus, rss, codes, conns, reqs = [], [], [], [], [], []
    for i in range(a.warmup + a.runs):
        if a.before:
            subprocess.run(a.before, shell=True, check=False)
        before = stats(a.stats_url) if a.stats_url else None
        wall, cpu, mem, code = once(cmd)
        if i < a.warmup:
            continue
        walls.append(wall); cpus.append(cpu); rss.append(mem); codes.append(code)
        if before is not None:
            after = stats(a.stats_url)
            conns.append(after["connections"] - before["connections"])
            reqs.append(after["requests"] - before["requests"])
    line = {"label": a.label, "wall_s": statistics.median(walls), "cpu_s": statistics.median(cpus),
            "rss_mb": statistics.median(rss), "runs": a.runs, "exit_codes": codes}
    if a.cpus:
        line["cpus"] = a.cpus
    if conns:
        line["connections"] = statistics.median(conns)
        line["requests"] = statistics.median(reqs)
        if a.files:
            line["connections_per_file"] = line["connections"] / a.files
    if a.files:
        line["files_per_s"] = a.files / max(line["wall_s"], 1e-9)
    if a.bytes:
        line["gb_per_s"] = a.bytes / 1e9 / max(line["wall_s"], 1e-9)
    print(json.dumps(line))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
