#!/usr/bin/python3
"""Benchmark of ravlune: converts synthetic 3-channel Faros-like recordings of
24 hours at 250 Hz and at 1000 Hz from the page cache and reports MB/s of EDF
input (best of a few runs), with `cat` of the same file as the I/O floor, and
the peak resident memory at the default --blocks_by_turn for 1 h and 24 h.

Goals: >= 200 MB/s at 250 Hz, >= 100 MB/s at 1000 Hz, peak RSS <= 64 MB and
1 h and 24 h within 2 MB of each other.

usage: ravlune_bench.py RAVLUNE [--workdir DIR] [--output-dir DIR] [--runs N]
                        [--compare OTHER_RAVLUNE] [--hours H,H...]
The recordings, extra_info.json, ravlune's logs/ and data.bin are made in a
temporary folder (inside --workdir when given, to choose the disk), which is
removed at the end; a data.bin written to --output-dir is removed too.
With --compare, both programs convert the same files in turn, run after run,
and the medians of wall time, CPU time and peak RSS are printed side by side,
for recordings of --hours hours (default 1,24; 168 is a 7-day recording of
0.9 GB at 250 Hz and 3.6 GB at 1000 Hz).
Needs GNU time (/usr/bin/time, Debian package time).
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np


def field(text, width):
    raw = text.encode("ascii")[:width]
    return raw + b" " * (width - len(raw))


def write_edf(path, rate, hours):
    labels = ["ECG_1", "ECG_2", "ECG_3", "Marker"]
    spr = [rate, rate, rate, 1]
    records = hours * 3600
    ns = len(labels)
    h = b"".join([
        field("0", 8), field("X X X X", 80), field("Startdate 01-JAN-2024 X X SER=1234_BENCH", 80),
        field("01.01.24", 8), field("08.00.00", 8), field(str(256 * (ns + 1)), 8),
        field("EDF+C", 44), field(str(records), 8), field("1", 8), field(str(ns), 4)])
    h += b"".join(field(l, 16) for l in labels)
    h += b"".join(field("", 80) for _ in labels)
    h += b"".join(field(d, 8) for d in ["uV", "uV", "uV", ""])
    h += b"".join(field("-32768", 8) for _ in labels)
    h += b"".join(field("32767", 8) for _ in labels)
    h += b"".join(field("-32768", 8) for _ in labels)
    h += b"".join(field("32767", 8) for _ in labels)
    h += b"".join(field("", 80) for _ in labels)
    h += b"".join(field(str(n), 8) for n in spr)
    h += b"".join(field("", 32) for _ in labels)
    # One hour of records, written again for every hour: an ECG-like wave
    # with noise, and a marker now and then.
    rng = np.random.default_rng(1)
    t = np.arange(3600 * rate) / rate
    hour = np.zeros((3600, 3 * rate + 1), dtype="<i2")
    for c in range(3):
        wave = 4000 * np.sin(2 * np.pi * 1.1 * t + c) + rng.normal(0, 200, t.size)
        hour[:, c * rate:(c + 1) * rate] = np.round(wave).astype(np.int16).reshape(3600, rate)
    hour[::600, -1] = 1
    with open(path, "wb") as f:
        f.write(h)
        block = hour.tobytes()
        for _ in range(hours):
            f.write(block)


def run(cmd, cwd):
    """Wall time, CPU time (user + system) and peak RSS (kB) of one child
    process. The peak is taken by GNU time: a child forked from this
    interpreter would count the interpreter's pages in its own peak."""
    timed = ["/usr/bin/time", "-f", "%U %S %M"] + cmd
    start = time.perf_counter()
    proc = subprocess.run(timed, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          text=True)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed ({proc.returncode}): {proc.stderr}")
    user, system, peak = proc.stderr.strip().splitlines()[-1].split()
    return elapsed, float(user) + float(system), int(peak)


def work_folder(args):
    """A new folder for the run's files, inside --workdir when given: ravlune
    runs there and leaves its log beside the data file, and the bench removes
    the whole folder, never files of the same names that were there before.
    Also the --workdir it had to create, or None."""
    made = None
    if args.workdir is not None and not os.path.isdir(args.workdir):
        os.makedirs(args.workdir)
        made = args.workdir
    return tempfile.mkdtemp(prefix="ravlune-bench-", dir=args.workdir), made


def remove_work_folder(workdir, made):
    shutil.rmtree(workdir, ignore_errors=True)
    if made is not None:
        try:
            os.rmdir(made)
        except OSError:
            pass  # something else was put there meanwhile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ravlune")
    ap.add_argument("--workdir", default=None,
                    help="where to make the temporary folder (default: the system's)")
    ap.add_argument("--output-dir", default=None, help="where data.bin goes (default: the temporary folder)")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--compare", default=None, help="another ravlune, run in turn with the first")
    ap.add_argument("--hours", default="1,24",
                    help="the recordings' lengths in hours (default 1,24); without --compare the"
                         " first and the last, the last timed for speed (the kit's tests give 1)")
    args = ap.parse_args()
    if args.compare is not None:
        return compare(args)
    ravlune = os.path.abspath(args.ravlune)
    lengths = [int(h) for h in args.hours.split(",")]
    short, long_ = lengths[0], lengths[-1]
    workdir, made = work_folder(args)
    outdir = args.output_dir or workdir
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(workdir, "extra_info.json"), "w") as f:
        f.write("{}")
    print(f"work folder {workdir}, output folder {outdir}")
    try:
        for rate in (250, 1000):
            rss = []
            for hours in (short, long_):
                edf = os.path.join(workdir, f"rec-{rate}-{hours}h.edf")
                write_edf(edf, rate, hours)
                size = os.path.getsize(edf)
                run(["cat", edf], workdir)  # into the page cache
                cmd = [ravlune, "-e", edf, "-o", os.path.join(outdir, "data.bin"), "-k"]
                best, best_cpu, peak = None, None, 0
                timed = len(rss) == 1
                for _ in range(args.runs if timed else 1):
                    elapsed, cpu, kb = run(cmd, workdir)
                    best = elapsed if best is None else min(best, elapsed)
                    best_cpu = cpu if best_cpu is None else min(best_cpu, cpu)
                    peak = max(peak, kb)
                rss.append(peak)
                if timed:
                    cat = min(run(["cat", edf], workdir)[0]
                              for _ in range(args.runs))
                    print(f"{rate:5d} Hz {hours:2d} h: EDF {size / 1e6:7.1f} MB in {best:6.3f} s = "
                          f"{size / 1e6 / best:7.1f} MB/s wall, {best_cpu:6.3f} s = "
                          f"{size / 1e6 / best_cpu:7.1f} MB/s of CPU time   (cat: {cat:6.3f} s = "
                          f"{size / 1e6 / cat:7.1f} MB/s)")
                os.remove(edf)
            print(f"{rate:5d} Hz peak RSS: {short} h {rss[0] / 1024:6.1f} MB, {long_} h {rss[1] / 1024:6.1f} MB"
                  f" (difference {abs(rss[1] - rss[0]) / 1024:.1f} MB)")
    finally:
        remove_work_folder(workdir, made)
        if args.output_dir is not None:
            out = os.path.join(outdir, "data.bin")
            if os.path.exists(out):
                os.remove(out)


def compare(args):
    """Both programs on the same 1 h and 24 h files, alternating, medians.
    Results are kept by position, so a program compared with itself gets two
    rows of its own."""
    programs = [("compare", os.path.abspath(args.compare)), ("ravlune", os.path.abspath(args.ravlune))]
    workdir, made = work_folder(args)
    with open(os.path.join(workdir, "extra_info.json"), "w") as f:
        f.write("{}")
    try:
        for rate in (250, 1000):
            for hours in (int(h) for h in args.hours.split(",")):
                edf = os.path.join(workdir, f"rec-{rate}-{hours}h.edf")
                write_edf(edf, rate, hours)
                size = os.path.getsize(edf)
                run(["cat", edf], workdir)
                results = [[] for _ in programs]
                for _ in range(args.runs):
                    for i, (_, p) in enumerate(programs):
                        results[i].append(run([p, "-e", edf, "-o", "data.bin", "-k"], workdir))
                for (role, p), runs in zip(programs, results):
                    wall = statistics.median(r[0] for r in runs)
                    cpu = statistics.median(r[1] for r in runs)
                    peak = statistics.median(r[2] for r in runs)
                    print(f"{rate:5d} Hz {hours:3d} h  {role} {p}: wall {wall:6.3f} s "
                          f"({size / 1e6 / wall:6.1f} MB/s), CPU {cpu:6.3f} s "
                          f"({size / 1e6 / cpu:6.1f} MB/s), peak RSS {peak / 1024:5.1f} MB "
                          f"(median of {args.runs})")
                os.remove(edf)
    finally:
        remove_work_folder(workdir, made)


if __name__ == "__main__":
    main()
