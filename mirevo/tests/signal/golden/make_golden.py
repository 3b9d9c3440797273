#!/usr/bin/env python3
"""Writes scipy_reference.txt: inputs and SciPy's answers for the filter
kernels and components, one named vector a line ("name v0 v1 ..."), values
in round-trip precision.

usage: /usr/bin/python3 make_golden.py   (writes beside this script)
"""
import os

import numpy as np
from scipy import signal

rows = []


def put(name, values):
    rows.append(name + " " + " ".join(repr(float(v)) for v in np.atleast_1d(values)))


rng = np.random.RandomState(1234)
n = 400
t = np.arange(n) / 256.0
x = rng.standard_normal(n) + 2.0 * np.sin(2 * np.pi * 50 * t) + 0.5 * t + 3.0
put("x", x)

# Filters in numerator/denominator form: a notch, a 4th-order low-pass, a
# first-order high-pass, and a pure FIR.
filters = {
    "notch": signal.iirnotch(50.0, 30.0, fs=256.0),
    "lp4": signal.butter(4, 40.0, fs=256.0),
    "hp1": signal.butter(1, 2.0, btype="high", fs=256.0),
    "fir": (np.array([0.25, 0.5, 0.25]), np.array([1.0])),
}
for name, (b, a) in filters.items():
    put(name + ".b", b)
    put(name + ".a", a)
    order = max(len(a), len(b)) - 1
    if len(a) > 1:
        put(name + ".zi", signal.lfilter_zi(b, a))
    put(name + ".lfilter", signal.lfilter(b, a, x))
    put(name + ".filtfilt_odd", signal.filtfilt(b, a, x, padtype="odd", padlen=3 * order))
    put(name + ".filtfilt_even", signal.filtfilt(b, a, x, padtype="even", padlen=3 * order))

# A cascade: sections with b = [1, 2, 1] and an overall gain, as the SOS files
# hold them. Zero phase: per-section filtfilt (padlen 6) times gain squared;
# online: sosfilt with the gain folded into the first section.
sos = signal.butter(4, 30.0, fs=256.0, output="sos")
gain = sos[0, 0] * sos[1, 0]
rows_sos = sos.copy()
rows_sos[:, :3] = [1.0, 2.0, 1.0]
put("sos.rows", rows_sos.ravel())
put("sos.gain", gain)
y = x.copy()
for r in rows_sos:
    y = signal.filtfilt(r[:3], r[3:], y, padtype="odd", padlen=6)
put("sos.filtfilt", y * gain * gain)
y = x.copy()
for r in rows_sos:
    y = signal.filtfilt(r[:3], r[3:], y, padtype="even", padlen=6)
put("sos.filtfilt_even", y * gain * gain)
folded = rows_sos.copy()
folded[0, :3] *= gain
put("sos.sosfilt", signal.sosfilt(folded, x))

# The running mean removal: y = x - m, m += 2 mu y.
mu = 1.0 / 296.0
put("media.mu", mu)
put("media.lfilter", signal.lfilter([1.0, -1.0], [1.0, -(1.0 - 2.0 * mu)], x))

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "scipy_reference.txt"), "w") as f:
    f.write("\n".join(rows) + "\n")
