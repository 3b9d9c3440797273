#!/usr/bin/python3
"""Checks the resampler against SciPy: the filter design against firwin, and
int16 outputs (one-shot and streaming) against resample_poly, within one count.

resample_poly with firwin(20*M+1, 1/M, window=('kaiser', 5.0), scale=False)
(M the larger reduced factor) and zero padding is the same design and delay.

usage: check_resample_reference.py TOOL WORKDIR
"""
import math
import os
import subprocess
import sys

import numpy as np
from scipy import signal

PAIRS = [(128, 125), (2, 1), (256, 125), (64, 125), (32, 125), (256, 256), (3, 3)]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def reference_taps(up, down):
    g = math.gcd(up, down)
    up, down = up // g, down // g
    m = max(up, down)
    if up == down:
        return None, up, down
    return signal.firwin(20 * m + 1, 1.0 / m, window=("kaiser", 5.0), scale=False), up, down


def to_int16(values):
    # +0.5, clamp to the int16 range, truncate toward zero.
    w = np.clip(np.asarray(values, dtype=np.float64) + 0.5, -32768.0, 32767.0)
    return np.trunc(w).astype(np.int64)


def signals(rng):
    n = 2503  # not a multiple of any down factor
    t = np.arange(n)
    walk = np.cumsum(rng.integers(-300, 301, n)).clip(-20000, 20000)
    yield "random walk", walk.astype(np.int16)
    # Full-scale tone: overshoot of the filter must clamp, not wrap.
    yield "full-scale tone", np.round(32767 * np.sin(2 * np.pi * t * 7.3 / 250)).astype(np.int16)
    yield "step", np.where(t < n // 2, -12000, 15000).astype(np.int16)
    yield "short", rng.integers(-5000, 5000, 9).astype(np.int16)


def main():
    tool, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    rng = np.random.default_rng(20240917)

    for up, down in PAIRS:
        taps, ru, rd = reference_taps(up, down)
        path = os.path.join(workdir, f"taps-{up}-{down}.f32")
        delay = int(subprocess.run([tool, "design", str(up), str(down), path], check=True,
                                   capture_output=True, text=True).stdout)
        h = np.fromfile(path, dtype="<f4")
        if ru == rd:
            check(len(h) == 0 and delay == 0, f"{up}/{down}: identity has no filter")
        else:
            half = (len(taps) - 1) // 2
            nz = rd - half % rd
            check(len(h) == nz + len(taps), f"{up}/{down}: {len(h)} taps")
            check(np.all(h[:nz] == 0), f"{up}/{down}: leading zeros")
            err = np.max(np.abs(h[nz:] - ru * taps))
            check(err < 1e-6, f"{up}/{down}: taps differ from firwin by {err}")
            check(delay == (half + nz) // rd, f"{up}/{down}: delay {delay}")

        for name, x in signals(rng):
            src = os.path.join(workdir, "in.s16")
            x.astype("<i2").tofile(src)
            if ru == rd:
                want = to_int16(x)  # the int16 rounding applies even at equal rates
            else:
                want = to_int16(signal.resample_poly(x.astype(np.float64), ru, rd,
                                                     window=taps.copy()))
            check(len(want) == -(-len(x) * ru // rd), f"{up}/{down} {name}: reference length")
            for mode in ("oneshot", "stream"):
                dst = os.path.join(workdir, f"out-{mode}.s16")
                subprocess.run([tool, mode, str(up), str(down), src, dst], check=True)
                got = np.fromfile(dst, dtype="<i2").astype(np.int64)
                if len(got) != len(want):
                    check(False, f"{up}/{down} {name} {mode}: {len(got)} samples, want {len(want)}")
                    continue
                worst = int(np.max(np.abs(got - want))) if len(want) else 0
                check(worst <= 1, f"{up}/{down} {name} {mode}: off by {worst} counts")

    if failures:
        for f in failures:
            print("FAIL:", f)
        return 1
    print("resampler matches SciPy within one count")
    return 0


if __name__ == "__main__":
    sys.exit(main())
