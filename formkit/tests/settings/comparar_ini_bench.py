#!/usr/bin/env python3
"""INI load and save times of two versions of the engine, side by side.

    comparar_ini_bench.py BEFORE_COMMIT [--sections N ...] [--rounds R]

Builds ini_bench.cpp twice with the same compiler and flags (those of the
kit's default build, -O2 -g -DNDEBUG): once against FastIniFile.{h,cpp} as
they stand at BEFORE_COMMIT, once against the working tree. Then, for each
file size, runs the two programs in turn, one load and one save each per
round, and prints the medians over the rounds side by side (milliseconds).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
# The engine's folder now, and before the form kit became a folder of its own.
ENGINES = ("formkit/FastIniFile", "mirevo/FastIniFile")
FLAGS = ["-std=c++20", "-O2", "-g", "-DNDEBUG", "-Wall", "-Wextra"]


def build(dest, source_dir):
    exe = os.path.join(dest, "ini_bench")
    subprocess.run(["g++", *FLAGS, "-I", source_dir, os.path.join(HERE, "ini_bench.cpp"),
                    os.path.join(source_dir, "FastIniFile.cpp"), "-o", exe], check=True)
    return exe


def run(exe, sections):
    out = subprocess.run([exe, "--sections", str(sections), "--repeats", "1"], check=True,
                         capture_output=True, text=True).stdout
    load = float(re.search(r"load_ms median=([0-9.]+)", out).group(1))
    save = float(re.search(r"save_ms median=([0-9.]+)", out).group(1))
    size = int(re.search(r"bytes=(\d+)", out).group(1))
    return load, save, size


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before", help="commit of the engine to compare with")
    parser.add_argument("--sections", type=int, nargs="+", default=[16000, 128000])
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        old_src = os.path.join(tmp, "before")
        os.makedirs(old_src)
        engine = next((e for e in ENGINES
                       if subprocess.run(["git", "-C", ROOT, "cat-file", "-e", f"{args.before}:{e}.cpp"],
                                         capture_output=True).returncode == 0), ENGINES[0])
        for ext in (".h", ".cpp"):
            text = subprocess.run(["git", "-C", ROOT, "show", f"{args.before}:{engine}{ext}"], check=True,
                                  capture_output=True).stdout
            with open(os.path.join(old_src, "FastIniFile" + ext), "wb") as f:
                f.write(text)
        exes = {"before": build(old_src, old_src),
                "after": build(os.path.join(tmp), os.path.join(ROOT, "formkit"))}

        print(f"before = {args.before}, after = working tree; medians of {args.rounds} rounds, ms")
        print(f"{'sections':>9} {'MB':>6} | {'load before':>12} {'load after':>11} | "
              f"{'save before':>12} {'save after':>11}")
        for sections in args.sections:
            times = {name: ([], []) for name in exes}
            size = 0
            for _ in range(args.rounds):
                for name, exe in exes.items():
                    load, save, size = run(exe, sections)
                    times[name][0].append(load)
                    times[name][1].append(save)
            med = {name: (statistics.median(l), statistics.median(s)) for name, (l, s) in times.items()}
            print(f"{sections:>9} {size / 1e6:>6.2f} | {med['before'][0]:>12.1f} {med['after'][0]:>11.1f} | "
                  f"{med['before'][1]:>12.1f} {med['after'][1]:>11.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
