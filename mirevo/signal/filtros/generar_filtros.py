#!/usr/bin/env python3
"""Writes the monitor's coefficient files: filtros/<rate>/ for every sampling
rate the recorders use.

  50HZ.flt, 60HZ.flt  mains notch, one biquad, Q 30 ("Numerator:" format)
  LP1..LP4.flt        muscle filter, 4th-order Butterworth low-pass at 100, 40,
                      35 and 25 Hz, each at most 0.4 x the rate ("SOS matrix:")
  HP1..HP4.flt        baseline estimate, 2nd-order Butterworth low-pass at
                      0.032, 0.064, 0.32 and 0.64 Hz (the running mean's
                      speeds at its four levels); the chain subtracts it

Every design is the bilinear transform with the cut-off prewarped, written
with round-trip precision (repr), so the files are the same on every machine.
Only the standard library is used.

usage: generar_filtros.py [FOLDER]   (default: the folder of this script)
"""
import math
import os
import sys

RATES = (128, 200, 250, 256, 300, 500, 512, 1000, 1024, 2000)
NOTCH_Q = 30.0
MUSCLE_HZ = (100.0, 40.0, 35.0, 25.0)
MUSCLE_CAP = 0.4
BASELINE_HZ = (0.032, 0.064, 0.32, 0.64)


def notch(f0, fs, q):
    """Second-order notch at f0: zeros on the unit circle, poles at the
    bandwidth f0 / q."""
    w0 = 2.0 * math.pi * f0 / fs
    beta = math.tan(w0 / q / 2.0)
    gain = 1.0 / (1.0 + beta)
    c = math.cos(w0)
    b = [gain, -2.0 * gain * c, gain]
    a = [1.0, -2.0 * gain * c, 2.0 * gain - 1.0]
    return b, a


def butterworth_lowpass_sos(order, fc, fs):
    """Even-order Butterworth low-pass as biquads (1 2 1 / 1 a1 a2), lowest Q
    first, and the overall gain."""
    k = math.tan(math.pi * fc / fs)
    rows = []
    gain = 1.0
    for i in range(order // 2):
        q = 1.0 / (2.0 * math.cos(math.pi * (2 * i + 1) / (2 * order)))
        a0 = 1.0 + k / q + k * k
        rows.append((1.0, 2.0, 1.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0))
        gain *= k * k / a0
    return rows, gain


def numerator_file(title, b, a):
    lines = [title, "Numerator:"] + [repr(v) for v in b] + ["", "Denominator:"] + [repr(v) for v in a]
    return "\n".join(lines) + "\n"


def sos_file(title, rows, gain):
    lines = [title, "SOS matrix:"]
    lines += [" ".join(repr(v) for v in row) for row in rows]
    lines += ["", "Gain:", repr(gain)]
    return "\n".join(lines) + "\n"


def files_for(fs):
    out = {}
    for f0 in (50.0, 60.0):
        b, a = notch(f0, fs, NOTCH_Q)
        out["%dHZ.flt" % f0] = numerator_file(
            "Notch %g Hz, Q %g, sampling rate %d Hz" % (f0, NOTCH_Q, fs), b, a)
    for n, fc in enumerate(MUSCLE_HZ, start=1):
        fc = min(fc, MUSCLE_CAP * fs)
        rows, gain = butterworth_lowpass_sos(4, fc, fs)
        out["LP%d.flt" % n] = sos_file(
            "Butterworth low-pass, order 4, %g Hz, sampling rate %d Hz" % (fc, fs), rows, gain)
    for n, fc in enumerate(BASELINE_HZ, start=1):
        rows, gain = butterworth_lowpass_sos(2, fc, fs)
        out["HP%d.flt" % n] = sos_file(
            "Baseline estimate: Butterworth low-pass, order 2, %g Hz, sampling rate %d Hz"
            % (fc, fs), rows, gain)
    return out


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for fs in RATES:
        folder = os.path.join(root, str(fs))
        os.makedirs(folder, exist_ok=True)
        for name, text in files_for(fs).items():
            with open(os.path.join(folder, name), "w", newline="\n") as f:
                f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
