#!/usr/bin/env python3
"""INI load and save times of two versions of the engine, side by side.

    comparar_ini_bench.py BEFORE_COMMIT [--sections N ...] [--rounds R] [--linked]

Builds ini_bench.cpp twice with the same compiler and flags (those of the
kit's default build, -O2 -g -DNDEBUG): once against the engine
(FastIniFile.{h,cpp} and the kit's units it includes, such as its storage
and common/utils, linked with the logging library)
as it stands at BEFORE_COMMIT, once against the working tree. Then, for
each file size, runs the two programs in turn, one load and one save each
per round, and prints the medians over the rounds side by side
(milliseconds). With --linked the file has a second hard link, so that
every save writes it in place.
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
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def engine_sources(root, engine):
    """The include folders and the sources of the engine in the tree at
    root: its own folder and common/ (whose units are included as
    "utils/..."), the engine's .cpp and the .cpp beside every header it
    includes, followed through those units' own includes."""
    folders = [os.path.dirname(os.path.join(root, engine)), os.path.join(root, "common")]
    sources, todo, seen = [], [os.path.join(root, engine + ".cpp")], set()
    while todo:
        path = todo.pop()
        if path in seen:
            continue
        seen.add(path)
        if path.endswith(".cpp"):
            sources.append(path)
        with open(path, encoding="utf-8", errors="replace") as f:
            names = INCLUDE.findall(f.read())
        for name in names:
            for folder in [os.path.dirname(path)] + folders:
                header = os.path.join(folder, name)
                if os.path.isfile(header):
                    todo.append(header)
                    unit = os.path.splitext(header)[0] + ".cpp"
                    if os.path.isfile(unit):
                        todo.append(unit)
                    break
    return folders, sources


def build(dest, root, engine):
    os.makedirs(dest, exist_ok=True)
    exe = os.path.join(dest, "ini_bench")
    folders, sources = engine_sources(root, engine)
    includes = [arg for folder in folders for arg in ("-I", folder)]
    # The logging library, for an engine whose units of common/ log.
    spdlog = subprocess.run(["pkg-config", "--cflags", "--libs", "spdlog"], check=True, capture_output=True,
                            text=True).stdout.split()
    subprocess.run(["g++", *FLAGS, *includes, os.path.join(HERE, "ini_bench.cpp"), *sources, "-o", exe,
                    *spdlog], check=True)
    return exe


def extract(commit, dest):
    """The tree of commit, as files under dest."""
    os.makedirs(dest)
    archive = subprocess.run(["git", "-C", ROOT, "archive", commit], check=True,
                             capture_output=True).stdout
    subprocess.run(["tar", "-x", "-C", dest], input=archive, check=True)


def run(exe, sections, linked):
    out = subprocess.run([exe, "--sections", str(sections), "--repeats", "1"] + (["--linked"] if linked else []),
                         check=True,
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
    parser.add_argument("--linked", action="store_true", help="save in place (a second hard link)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        old_root = os.path.join(tmp, "before")
        extract(args.before, old_root)
        engine = next((e for e in ENGINES if os.path.isfile(os.path.join(old_root, e + ".cpp"))), None)
        if engine is None:
            sys.exit(f"{args.before}: no INI engine ({' or '.join(e + '.cpp' for e in ENGINES)})")
        exes = {"before": build(os.path.join(tmp, "before-bin"), old_root, engine),
                "after": build(os.path.join(tmp, "after-bin"), ROOT, ENGINES[0])}

        print(f"before = {args.before}, after = working tree; medians of {args.rounds} rounds, ms"
              + (", saved in place" if args.linked else ""))
        print(f"{'sections':>9} {'MB':>6} | {'load before':>12} {'load after':>11} | "
              f"{'save before':>12} {'save after':>11}")
        for sections in args.sections:
            times = {name: ([], []) for name in exes}
            size = 0
            for _ in range(args.rounds):
                for name, exe in exes.items():
                    load, save, size = run(exe, sections, args.linked)
                    times[name][0].append(load)
                    times[name][1].append(save)
            med = {name: (statistics.median(l), statistics.median(s)) for name, (l, s) in times.items()}
            print(f"{sections:>9} {size / 1e6:>6.2f} | {med['before'][0]:>12.1f} {med['after'][0]:>11.1f} | "
                  f"{med['before'][1]:>12.1f} {med['after'][1]:>11.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
