#!/usr/bin/env python3
"""Turns the samples of scripts/bench into tables: per volume, region and workload the median
IOPS of each server over the runs, zorvikdv's ratio to the passthrough file server (the
median of the per-run ratios, each taken side by side, and their quartiles from five runs
on), the CPU time of the serving process per completed I/O, and the scaling rows; after
--disk the partition of a whole disk beside a single volume instead."""
import csv
import json
import statistics
import sys
from pathlib import Path

SERVERS = ["passthrough", "cow", "qemu-snapshot", "zorvikdv"]
WORKLOADS = ["randwrite-4k", "seqwrite-1m", "randread-4k"]
SCALING = [("qd1", "iodepth 1"), ("qd16", "iodepth 16"), ("qd64", "iodepth 64"),
           ("qd16", "1 job"), ("jobs2", "2 jobs"), ("jobs4", "4 jobs")]


def fio_figures(path):
    """IOPS and completed I/Os of the one section in a fio JSON file."""
    data = json.loads(Path(path).read_text())
    job = data["jobs"][0]
    rw = job["write"] if job["write"]["io_bytes"] else job["read"]
    return rw["iops"], rw["total_ios"]


def load(results):
    clk = float((results / "clk_tck").read_text())
    samples = {}
    with open(results / "samples.tsv") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            iops, ios = fio_figures(row["json"])
            cpu_us = float(row["ticks"]) / clk * 1e6 / ios if ios else float("nan")
            key = (row["volume"], row["region"], row["section"], row["config"], row["server"])
            samples.setdefault(key, {})[int(row["run"])] = (iops, cpu_us)
    return samples


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def figures(samples, volume, region, section, config, server):
    runs = samples.get((volume, region, section, config, server), {})
    return runs


def side_by_side(samples, volume, region, section, config, index):
    """Median over the runs of zorvikdv / passthrough, each from the same run."""
    zv = figures(samples, volume, region, section, config, "zorvikdv")
    pt = figures(samples, volume, region, section, config, "passthrough")
    ratios = [zv[r][index] / pt[r][index] for r in zv if r in pt and pt[r][index]]
    return median(ratios), ratios


def cell(v, fmt="{:,.0f}"):
    return "-" if v is None else fmt.format(v)


DISK_SERVERS = ["partition", "zorvikdv-disk", "zorvikdv"]
DISK_RATIOS = [("zorvikdv-disk", "partition"), ("zorvikdv", "partition"),
               ("zorvikdv-disk", "zorvikdv")]


def disk_table(samples):
    """4K random writes: IOPS and CPU time per I/O of each server (medians), and the ratios
    of each pair, the median of the per-round ratios (each round's figures side by side)."""
    runs = {s: figures(samples, "disk", "256m", "randwrite-4k", "qd16", s) for s in DISK_SERVERS}
    lines = ["4K random writes, iodepth 16, 256 MiB region: a protected partition of a whole GPT disk"
             " (zorvikdv-disk), the same partition through nbdkit's partition filter over the file"
             " plugin (partition), the partition's NTFS image as a single protected volume (zorvikdv).",
             "", "| server | IOPS (median) | CPU us/IO (median) |", "|---|---|---|"]
    for s in DISK_SERVERS:
        lines.append(f"| {s} | {cell(median(v[0] for v in runs[s].values()))} | "
                     f"{cell(median(v[1] for v in runs[s].values()), '{:.1f}')} |")
    lines += ["", "| ratio | IOPS (median; rounds) | CPU per I/O (median) |", "|---|---|---|"]
    for a, b in DISK_RATIOS:
        row = []
        for index in (0, 1):
            ratios = [runs[a][r][index] / runs[b][r][index]
                      for r in runs[a] if r in runs[b] and runs[b][r][index]]
            row.append((median(ratios), ratios))
        (iops, each), (cpu, _) = row
        lines.append(f"| {a} / {b} | **{cell(iops, '{:.2f}')}** "
                     f"({', '.join(f'{r:.2f}' for r in each)}) | {cell(cpu, '{:.2f}')} |")
    return lines


def main(results_dir):
    results = Path(results_dir)
    samples = load(results)
    if any(key[0] == "disk" for key in samples):
        lines = disk_table(samples)
        load_file = results / "load.txt"
        if load_file.exists():
            lines += ["", "Load averages (1, 5, 15 min) at the start of each round:", ""]
            lines += ["    " + l for l in load_file.read_text().splitlines()]
        print("\n".join(lines))
        return
    lines = ["| volume | region | workload | " + " | ".join(SERVERS) +
             " | zorvikdv / passthrough (runs) | CPU us/IO passthrough | CPU us/IO zorvikdv | CPU ratio"
             " | ahead of peers |",
             "|---|---|---|" + "---|" * (len(SERVERS) + 5)]
    for volume in ["fresh", "filled70"]:
        for region in ["256m", "whole"]:
            for w in WORKLOADS:
                config = "qd4" if w == "seqwrite-1m" else "qd16"
                med = {s: median(v[0] for v in figures(samples, volume, region, w, config, s).values())
                       for s in SERVERS}
                if all(v is None for v in med.values()):
                    continue
                ratio, ratios = side_by_side(samples, volume, region, w, config, 0)
                cpu = {s: median(v[1] for v in figures(samples, volume, region, w, config, s).values())
                       for s in ("passthrough", "zorvikdv")}
                cpu_ratio, _ = side_by_side(samples, volume, region, w, config, 1)
                ahead = "-"
                if None not in (med["zorvikdv"], med["cow"], med["qemu-snapshot"]):
                    ahead = "yes" if med["zorvikdv"] > max(med["cow"], med["qemu-snapshot"]) else "no"
                runs = ", ".join(f"{r:.2f}" for r in ratios)
                if len(ratios) >= 5:
                    q1, _, q3 = statistics.quantiles(ratios, n=4)
                    runs = f"quartiles {q1:.2f} to {q3:.2f}; {runs}"
                lines.append(f"| {volume} | {region} | {w} | " +
                             " | ".join(cell(med[s]) for s in SERVERS) +
                             f" | **{cell(ratio, '{:.2f}')}** ({runs}) | {cell(cpu['passthrough'], '{:.1f}')}"
                             f" | {cell(cpu['zorvikdv'], '{:.1f}')} | {cell(cpu_ratio, '{:.2f}')} | {ahead} |")
    lines += ["", "Scaling: 4K random writes, fresh volume, 256 MiB region (medians).", "",
              "| load | passthrough IOPS | zorvikdv IOPS | ratio | CPU us/IO passthrough | CPU us/IO zorvikdv |",
              "|---|---|---|---|---|---|"]
    for config, label in SCALING:
        pt = figures(samples, "fresh", "256m", "randwrite-4k", config, "passthrough")
        zv = figures(samples, "fresh", "256m", "randwrite-4k", config, "zorvikdv")
        if not pt and not zv:
            continue
        ratio, _ = side_by_side(samples, "fresh", "256m", "randwrite-4k", config, 0)
        lines.append(f"| {label} | {cell(median(v[0] for v in pt.values()))} | "
                     f"{cell(median(v[0] for v in zv.values()))} | {cell(ratio, '{:.2f}')} | "
                     f"{cell(median(v[1] for v in pt.values()), '{:.1f}')} | "
                     f"{cell(median(v[1] for v in zv.values()), '{:.1f}')} |")
    load_file = results / "load.txt"
    if load_file.exists():
        lines += ["", "Load averages (1, 5, 15 min) at the start of each run:", ""]
        lines += ["    " + l for l in load_file.read_text().splitlines()]
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
