#!/usr/bin/env python3
"""Turns the fio results of scripts/bench into one table: IOPS per workload and server,
and each server's ratio to the passthrough file server."""
import json
import sys
from pathlib import Path

SERVERS = ["passthrough", "cow", "qemu-snapshot", "zorvikdv"]
WORKLOADS = ["randwrite-4k", "seqwrite-1m", "randread-4k"]


def iops(path):
    data = json.loads(Path(path).read_text())
    out = {}
    for job in data["jobs"]:
        rw = job["write"] if job["write"]["io_bytes"] else job["read"]
        out[job["jobname"]] = rw["iops"]
    return out


def main(results_dir):
    results = Path(results_dir)
    lines = ["| volume | workload | " + " | ".join(SERVERS) + " | zorvikdv / passthrough | zorvikdv ahead of peers |",
             "|---|---|" + "---|" * (len(SERVERS) + 2)]
    for volume in ["fresh", "filled70"]:
        table = {}
        for server in SERVERS:
            table[server] = {}
            for f in sorted(results.glob(f"{volume}-{server}-*.json")):
                table[server].update(iops(f))
        for w in WORKLOADS:
            row = [table[s].get(w) for s in SERVERS]
            base = row[0]
            cells = []
            for v in row:
                if v is None:
                    cells.append("-")
                elif base:
                    cells.append(f"{v:,.0f} ({v / base:.2f}x)")
                else:
                    cells.append(f"{v:,.0f}")
            zv = row[3]
            ratio = f"{zv / base:.2f}" if zv and base else "-"
            ahead = "-"
            if zv is not None and row[1] is not None and row[2] is not None:
                ahead = "yes" if zv > row[1] and zv > row[2] else "no"
            lines.append(f"| {volume} | {w} | " + " | ".join(cells) + f" | {ratio} | {ahead} |")
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
