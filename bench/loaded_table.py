#!/usr/bin/python3
"""The loaded-machine table of scripts/bench.

usage: loaded_table.py LOADED_DIR

LOADED_DIR holds one folder per load, named by the number of spinning processes that
ran beside it (0, half and all of the processors), each with bench.json
(toolbox_bench) and numpy_T.json (numpy_peer.py) for every thread count T.  Prints
every fit at every thread count beside the one-thread time of the same load, and
NumPy at as many threads under the same load.
"""
import glob
import json
import os
import re
import sys


def fit_times(path):
    """{(kind, case, threads): seconds}, the median of the repetitions if there were any."""
    with open(path) as f:
        benchmarks = json.load(f)["benchmarks"]
    times, medians = {}, {}
    for b in benchmarks:
        m = re.match(r"(greedy_fit|sampled_fit|predict)/([^/]+)/threads:(\d+)", b["name"])
        if not m:
            continue
        key = (m.group(1), m.group(2), int(m.group(3)))
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        seconds = b["real_time"] * scale
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[key] = seconds
        else:
            times.setdefault(key, seconds)
    times.update(medians)
    return times


def numpy_times(folder):
    """{(kind, case, threads): seconds} of the NumPy peer; predict under its own size."""
    times = {}
    for path in glob.glob(os.path.join(folder, "numpy_*.json")):
        with open(path) as f:
            r = json.load(f)
        t = r["threads"]
        for g in r["greedy"]:
            times[("greedy_fit", g["name"], t)] = g["seconds"]
        p = r["predict"]
        times[("predict", f"{p['n_new']}x{p['n_sv']}", t)] = p["seconds"]
    return times


def shown(seconds):
    if seconds is None:
        return "-"
    if seconds < 1e-3:
        return f"{seconds * 1e6:.1f} us"
    if seconds < 1:
        return f"{seconds * 1e3:.1f} ms"
    return f"{seconds:.2f} s"


def ratio(a, b):
    return f"{a / b:.2f}" if a is not None and b else "-"


def main():
    root = sys.argv[1]
    loads = sorted(int(os.path.basename(d)) for d in glob.glob(os.path.join(root, "[0-9]*")))
    tables = {load: (fit_times(os.path.join(root, str(load), "bench.json")),
                     numpy_times(os.path.join(root, str(load)))) for load in loads}
    threads = sorted({k[2] for fits, _ in tables.values() for k in fits})
    cases = sorted({k[:2] for fits, _ in tables.values() for k in fits},
                   key=lambda c: (["greedy_fit", "sampled_fit", "predict"].index(c[0]), c[1]))
    heads = " ".join(f"{f'{t} thr':>10} {'/1':>5}" for t in threads)
    nheads = " ".join(f"{f'NumPy {t}':>10} {'/1':>5}" for t in threads)
    print(f"Loaded machine (C++ core alone and the NumPy peer; load = spinning processes beside the run)")
    line = f"{'case':<26} {'load':>4} | {heads} | {nheads}"
    print(line)
    print("-" * len(line))
    for kind, case in cases:
        for load in loads:
            fits, numpy = tables[load]
            one = fits.get((kind, case, 1))
            cells = " ".join(f"{shown(fits.get((kind, case, t))):>10} {ratio(fits.get((kind, case, t)), one):>5}"
                             for t in threads)
            n_one = numpy.get((kind, case, 1))
            ncells = " ".join(f"{shown(numpy.get((kind, case, t))):>10} {ratio(numpy.get((kind, case, t)), n_one):>5}"
                              for t in threads)
            print(f"{kind + ' ' + case:<26} {load:>4} | {cells} | {ncells}")
    print("-" * len(line))
    print("/1: the time over the one-thread time of the same side under the same load")


if __name__ == "__main__":
    main()
