#!/usr/bin/env python3
"""Checks the shipped coefficient files against SciPy's designs and against
the generator that wrote them.

usage: check_filtros.py FILTROS_FOLDER GENERATOR
"""
import filecmp
import importlib.util
import os
import sys
import tempfile

import numpy as np
from scipy import signal


def load_generator(path):
    spec = importlib.util.spec_from_file_location("generar_filtros", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def read_numerator(path):
    lines = open(path).read().split("\n")
    i = lines.index("Numerator:") + 1
    b = []
    while lines[i]:
        b.append(float(lines[i]))
        i += 1
    i = lines.index("Denominator:") + 1
    a = []
    while i < len(lines) and lines[i]:
        a.append(float(lines[i]))
        i += 1
    return np.array(b), np.array(a)


def read_sos(path):
    lines = open(path).read().split("\n")
    s = lines.index("SOS matrix:")
    g = lines.index("Gain:")
    rows = [[float(v) for v in line.split(" ")] for line in lines[s + 1:g - 1]]
    return np.array(rows), float(lines[g + 1])


def main(folder, generator_path):
    gen = load_generator(generator_path)
    failures = []

    # The committed files are exactly what the generator writes.
    with tempfile.TemporaryDirectory() as tmp:
        gen.main(["generar_filtros.py", tmp])
        for fs in gen.RATES:
            names = sorted(os.listdir(os.path.join(tmp, str(fs))))
            shipped = sorted(os.listdir(os.path.join(folder, str(fs))))
            if names != shipped:
                failures.append("%d: files %s, expected %s" % (fs, shipped, names))
            _, mismatch, errors = filecmp.cmpfiles(os.path.join(tmp, str(fs)),
                                                   os.path.join(folder, str(fs)), names,
                                                   shallow=False)
            if mismatch or errors:
                failures.append("%d: differ from the generator: %s" % (fs, mismatch + errors))

    for fs in gen.RATES:
        d = os.path.join(folder, str(fs))
        for f0 in (50, 60):
            b, a = read_numerator(os.path.join(d, "%dHZ.flt" % f0))
            rb, ra = signal.iirnotch(f0, gen.NOTCH_Q, fs=fs)
            if not (np.allclose(b, rb, rtol=1e-12, atol=1e-15) and
                    np.allclose(a, ra, rtol=1e-12, atol=1e-15)):
                failures.append("%d Hz notch at %d Hz: %s %s vs %s %s" % (f0, fs, b, a, rb, ra))
        designs = [("LP%d.flt" % (n + 1), 4, min(fc, gen.MUSCLE_CAP * fs))
                   for n, fc in enumerate(gen.MUSCLE_HZ)]
        designs += [("HP%d.flt" % (n + 1), 2, fc) for n, fc in enumerate(gen.BASELINE_HZ)]
        for name, order, fc in designs:
            sos, gain = read_sos(os.path.join(d, name))
            ours = sos.copy()
            ours[0, :3] *= gain
            ref = signal.butter(order, fc, fs=fs, output="sos")
            # Frequencies spread on a log scale so that the very low cut-offs
            # are sampled where they act.
            w = np.concatenate(([0.0], np.geomspace(fc / 100.0, fs / 2.0 * 0.999, 400)))
            _, h = signal.sosfreqz(ours, worN=w, fs=fs)
            _, href = signal.sosfreqz(ref, worN=w, fs=fs)
            err = np.max(np.abs(np.abs(h) - np.abs(href)))
            if err > 1e-7:
                failures.append("%s at %d Hz: response differs from SciPy by %g" % (name, fs, err))
            if any(np.any(np.abs(np.roots([1.0, r[4], r[5]])) >= 1.0) for r in sos):
                failures.append("%s at %d Hz is not stable" % (name, fs))

    for f in failures:
        print("FAIL:", f)
    print("%d rates checked, %d failures" % (len(gen.RATES), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
