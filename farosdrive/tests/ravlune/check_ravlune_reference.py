#!/usr/bin/python3
"""Runs ravlune on EDF files written here (struct, independent of the kit's
writer) and checks data.bin: the layout with struct, the header CRC with
binascii.crc_hqx, the 256 Hz path sample for sample, and the 250, 500 and
1000 Hz paths against SciPy's resample_poly with the same filter design:
the recorder's own calibration (1 uV per count) resampled as counts, within
one count after the gain (NumPy float32), any other calibration resampled as
physical values (at 256 Hz scaled and rounded, every count of a 12-bit range); every sample within one count of its physical value by the
EDF calibration (offsets, coarse converters, the largest gain, gains that are
no whole number of nanovolts per count, inverted leads, nV to V in any case). Record durations other than
1 s ("1.024", "0.004", "2.5", ...), a calibration with an offset and a rail
beyond the 16-bit range are checked the same way; a duration that gives no
whole rate must be refused with the EDF file left in place.

usage: check_ravlune_reference.py RAVLUNE WORKDIR
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys

import numpy as np
from scipy import signal

# The layout is read by one module shared with the other checking script;
# the source tree is kept free of bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))

from data_file_layout import PATIENT, check, check_header, check_record, finish, gain_factor, text_field  # noqa: E402


def field(text, width):
    raw = text.encode("ascii")[:width]
    return raw + b" " * (width - len(raw))


def write_edf(path, duration, per_record, records, dim, pmin, pmax, dmin, dmax, channels,
              markers):
    """Three ECG signals of `per_record` samples per record of `duration`
    seconds (the field's text), one Marker sample per record."""
    labels = ["ECG_1", "ECG_2", "ECG_3", "Marker"]
    spr = [per_record, per_record, per_record, 1]
    ns = len(labels)
    h = b"".join([
        field("0", 8), field("X M 01-JAN-1970 Patient", 80),
        field("Startdate 02-FEB-2023 X X SER=4321_FAROS", 80),
        field("02.02.23", 8), field("13.45.10", 8), field(str(256 * (ns + 1)), 8),
        field("EDF+C", 44), field(str(records), 8), field(duration, 8), field(str(ns), 4)])
    h += b"".join(field(l, 16) for l in labels)
    h += b"".join(field("AgAgCl", 80) for _ in labels)
    h += b"".join(field(d, 8) for d in [dim, dim, dim, ""])
    pmins = pmin if isinstance(pmin, list) else [pmin] * 3
    pmaxs = pmax if isinstance(pmax, list) else [pmax] * 3
    h += b"".join(field(v, 8) for v in pmins + ["-32768"])
    h += b"".join(field(v, 8) for v in pmaxs + ["32767"])
    h += b"".join(field(str(v), 8) for v in [dmin, dmin, dmin, -32768])
    h += b"".join(field(str(v), 8) for v in [dmax, dmax, dmax, 32767])
    h += b"".join(field("", 80) for _ in labels)
    h += b"".join(field(str(n), 8) for n in spr)
    h += b"".join(field("", 32) for _ in labels)
    assert len(h) == 256 * (ns + 1)
    body = bytearray()
    for r in range(records):
        for c in range(3):
            body += channels[c][r * per_record:(r + 1) * per_record].astype("<i2").tobytes()
        body += struct.pack("<h", markers.get(r, 0))
    with open(path, "wb") as f:
        f.write(h + bytes(body))


def reference_taps(up, down):
    g = math.gcd(up, down)
    up, down = up // g, down // g
    m = max(up, down)
    return signal.firwin(20 * m + 1, 1.0 / m, window=("kaiser", 5.0), scale=False), up, down


def to_int16(values):
    w = np.clip(np.asarray(values, dtype=np.float64) + 0.5, -32768.0, 32767.0)
    return np.trunc(w).astype(np.int64)


def test_signals(rng, rate, n):
    t = np.arange(n) / rate
    walk = np.cumsum(rng.integers(-40, 41, n)).clip(-12000, 12000)
    ecg = 6000 * np.sin(2 * np.pi * 1.2 * t) + 2500 * np.sin(2 * np.pi * 17 * t)
    step = np.where((t % 3) < 1.5, -9000, 9000)
    return [walk.astype(np.int16), np.round(ecg).astype(np.int16), step.astype(np.int16)]


def scale(samples, factor, offset, rounded=False):
    """Counts times the gain plus the offset in float32, truncated (or
    rounded to the nearest count, ties to even) and held to the 16-bit range."""
    v = samples.astype(np.float32) * factor + np.float32(offset)
    v = (np.rint(v) if rounded else np.trunc(v)).astype(np.int64)
    return np.clip(v, -32768, 32767) & 0xFFFF


UNITS = {"nv": 1.0, "uv": 1e3, "mv": 1e6, "v": 1e9}


def file_count_nanovolts():
    """Nanovolts of one data file count: ADVref over the amplifier chain."""
    chain = np.float32(2) * (np.float32(5762) * np.float32(32768))
    return 1e9 * 1200 / float(chain)


def exact_gain(dim, pmin, pmax, dmin, dmax):
    """Nanovolts per EDF count: physical range over digital range, signed."""
    return (float(pmax) - float(pmin)) / (dmax - dmin) * UNITS[dim.strip().lower()]


def offset_counts(dim, pmin, pmax, dmin, dmax):
    """The physical value of a count of 0 by the EDF definition, physical =
    (digital - dmin) * (pmax - pmin) / (dmax - dmin) + pmin, in data file counts."""
    unit = UNITS[dim.strip().lower()]
    pmin, pmax = float(pmin), float(pmax)
    nanovolts = ((0 - dmin) * (pmax - pmin) / (dmax - dmin) + pmin) * unit
    return nanovolts / file_count_nanovolts()


def physical_counts(counts, dim, pmin, pmax, dmin, dmax, hold=True):
    """EDF counts as their physical value, in data file counts (float64), held
    to the file's 16-bit range: what the file should hold to within a count."""
    unit = UNITS[dim.strip().lower()]
    pmin, pmax = float(pmin), float(pmax)
    nanovolts = ((counts.astype(np.float64) - dmin) * (pmax - pmin) / (dmax - dmin) + pmin) * unit
    values = nanovolts / file_count_nanovolts()
    return np.clip(values, -32768.0, 32767.0) if hold else values


def unit_calibration(gain, offset):
    """The recorder's own calibration: 1 uV (or 1 nV) per count, no offset."""
    return abs(offset) < 1e-9 and any(abs(gain - u) < 1e-6 * u for u in (1.0, 1000.0))


INFO = {
    "patient": {"id": 4000000000, "name": "Jos\u00e9 \u20ac", "surname": "S" * 41,
                "birthday": "05/11/1970", "gender": "M", "weight": 72.5, "height": 181,
                "document_type": "DNI", "document": "12345678", "health_plan": "Plan",
                "affiliate_number": "A-1", "medications_in_use": ["A", "B"]},
    "organization": {"responsible_name": "Ana", "responsible_surname": "Ruiz",
                     "requesting_name": "Luis", "requesting_surname": "Paz",
                     "institution_name": "I" * 80},
    "pacemaker": {"type": 3, "min_hr": 60, "max_hr": 120, "histeresis": 1,
                  "histeresis_percent": 10, "av_interval": 150},
    "study": {"id": 77, "hv_id": 5, "purpose": "Palpitations"},
    "rsn": 9, "dsn": 8,
}


def check_patient(data, offset, name):
    p = PATIENT.unpack_from(data, offset)
    check(p[0:7] == (0, 2023, 2, 2, 13, 45, 4000000000 - 2**32), f"{name}: start {p[0:7]}")
    text_field(p[7], p[8], b"Jos\xe9 ", f"{name}: Name")
    text_field(p[9], p[10], b"S" * 40, f"{name}: Surname")
    check(p[11:14] == (1970, 11, 5), f"{name}: birth date {p[11:14]}")
    text_field(p[14], p[15], b"DNI", f"{name}: Doc_type")
    text_field(p[16], p[17], b"12345678", f"{name}: Doc")
    check(p[18:23] == (1, 77, 0, 72500, 181), f"{name}: gender..height {p[18:23]}")
    text_field(p[23], p[24], b"Ana", f"{name}: Responsible_Name")
    text_field(p[31], p[32], b"I" * 80, f"{name}: Institution_Name")
    check(p[37:43] == (3, 60, 120, 1, 10, 150), f"{name}: pacemaker {p[37:43]}")
    text_field(p[43], p[44], b"Palpitations", f"{name}: Study_Purpose")
    text_field(p[45], p[46], b"A B ", f"{name}: MedicationsInUse")
    check(p[47:49] == (0, 0), f"{name}: rsn/dsn do not reach the file")


def run_case(workdir, name, rate, duration, per_record, records, dim, pmin, pmax, dmin, dmax,
             nanovolts, tolerance, blocks, rng, shape=None):
    folder = os.path.join(workdir, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    n = records * per_record
    channels = test_signals(rng, rate, n)
    if shape is not None:
        channels = [shape(c) for c in channels]
    markers = {1: 5, records // 2: 9, records // 2 + 1: 11}
    edf = os.path.join(folder, "rec.edf")
    write_edf(edf, duration, per_record, records, dim, pmin, pmax, dmin, dmax, channels, markers)
    with open(os.path.join(folder, "info.json"), "w", encoding="utf-8") as f:
        json.dump(INFO, f, ensure_ascii=False)
    proc = subprocess.run([RAVLUNE, "--edf_file", "rec.edf", "--info_file", "info.json",
                           "--blocks_by_turn", str(blocks)], cwd=folder,
                          capture_output=True, text=True)
    check(proc.returncode == 0, f"{name}: exit {proc.returncode} {proc.stdout} {proc.stderr}")
    check(proc.stdout == f"This files has {records} records\n", f"{name}: stdout {proc.stdout!r}")
    if proc.returncode != 0:
        return
    check(not os.path.exists(edf), f"{name}: the converted EDF file is still there")
    data = open(os.path.join(folder, "data.bin"), "rb").read()

    # The true length: n samples at `rate`, whatever the records' duration.
    minutes = -(-n // (rate * 60))
    capacity = minutes * 15360 // 83
    offset = capacity * 512 + 512
    check(len(data) == offset + 1024, f"{name}: file size {len(data)}")
    check_header(data, minutes, offset, b"SER=4321_FAROS", name)
    check_patient(data, offset, name)

    # Each channel by its own calibration: the exact gain (signed) and the
    # offset. `nanovolts` is the gain rounded, a check of the table itself.
    per_channel = lambda v: v if isinstance(v, list) else [v] * 3
    gains = [exact_gain(dim, lo, hi, dmin, dmax)
             for lo, hi in zip(per_channel(pmin), per_channel(pmax))]
    check([round(abs(g)) for g in gains] == per_channel(nanovolts),
          f"{name}: table gain {nanovolts} is not {gains} rounded")
    factors = [gain_factor(g) for g in gains]
    shifts = [offset_counts(dim, lo, hi, dmin, dmax)
              for lo, hi in zip(per_channel(pmin), per_channel(pmax))]
    # The recorder's own calibration (1 uV per count, no offset) is scaled and
    # truncated, as it always was, resampled first as counts and rounded; any
    # other is scaled and rounded once to the nearest count, resampled first
    # as physical values.
    limits = list(zip(per_channel(pmin), per_channel(pmax)))
    want, physical = [], []
    for c, f, o, g, (lo, hi) in zip(channels, factors, shifts, gains, limits):
        if rate == 256:
            want.append(scale(c.astype(np.int64), f, o, rounded=not unit_calibration(g, o)))
            physical.append(physical_counts(c, dim, lo, hi, dmin, dmax))
            continue
        taps, up, down = reference_taps(256, rate)
        if unit_calibration(g, o):
            counts = to_int16(signal.resample_poly(c.astype(np.float64), up, down, window=taps))
            want.append(scale(counts, f, o))
            physical.append(physical_counts(counts, dim, lo, hi, dmin, dmax))
        else:
            values = signal.resample_poly(physical_counts(c, dim, lo, hi, dmin, dmax, hold=False),
                                          up, down, window=taps)
            held = np.clip(values, -32768.0, 32767.0)
            want.append(np.rint(held).astype(np.int64) & 0xFFFF)
            physical.append(held)
    total = -(-n * 256 // rate)
    check(all(len(w) == total for w in want), f"{name}: reference length")
    want = np.stack(want, axis=1)  # [sample][channel]
    physical = np.stack(physical, axis=1)
    flags = {}
    for r, value in sorted(markers.items()):
        flags[(r * per_record * 256 // rate) // 83] = value
    full, rest = divmod(total, 83)
    written = min(full + (1 if rest else 0), capacity)
    worst = 0
    worst_physical = 0.0
    for r in range(capacity):
        raw = data[512 * (r + 1):512 * (r + 2)]
        if r >= written:
            check(raw == b"\0" * 512, f"{name}: slot {r} not empty")
            continue
        got = np.array(check_record(raw, r, flags, name), dtype=np.int64).reshape(83, 3)
        k = min(83, total - 83 * r)
        expect = np.zeros((83, 3), dtype=np.int64)
        expect[:k] = want[83 * r:83 * r + k]
        diff = (got - expect + 32768) % 65536 - 32768
        worst = max(worst, int(np.max(np.abs(diff))))
        signed = np.where(got[:k] >= 32768, got[:k] - 65536, got[:k])
        worst_physical = max(worst_physical,
                             float(np.max(np.abs(signed - physical[83 * r:83 * r + k]), initial=0)))
        check(np.all(got[k:] == 0), f"{name}: record {r} padding")
    check(worst <= tolerance, f"{name}: off by {worst} counts (allowed {tolerance})")
    # Every stored sample is the physical value to within one count; one of
    # the recorder's own calibration, resampled, may also differ by the EDF
    # count its resampled value was rounded to.
    counted = rate != 256 and any(unit_calibration(g, o) for g, o in zip(gains, shifts))
    allowed = 1.0 + (1000 / file_count_nanovolts() if counted else 0)
    check(worst_physical <= allowed,
          f"{name}: {worst_physical:.3f} counts from the physical value (allowed {allowed:.3f})")
    print(f"{name}: {written} records, worst difference {worst}, "
          f"{worst_physical:.3f} counts from the physical value")


def refused_case(workdir, name, duration, per_record):
    """A rate that is no whole number of hertz: -4, a sentence on standard
    error, no data file, and the EDF file kept."""
    folder = os.path.join(workdir, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    channels = [np.zeros(4 * per_record, dtype=np.int16)] * 3
    edf = os.path.join(folder, "rec.edf")
    write_edf(edf, duration, per_record, 4, "uV", "-32768", "32767", -32768, 32767, channels, {})
    with open(os.path.join(folder, "extra_info.json"), "w") as f:
        f.write("{}")
    proc = subprocess.run([RAVLUNE, "--edf_file", "rec.edf"], cwd=folder, capture_output=True,
                          text=True)
    check(proc.returncode == 256 - 4, f"{name}: exit {proc.returncode}")
    check("whole number of hertz" in proc.stderr, f"{name}: stderr {proc.stderr!r}")
    check(os.path.exists(edf) and not os.path.exists(os.path.join(folder, "data.bin")),
          f"{name}: EDF file removed or data file left")
    print(f"{name}: refused")


def main():
    global RAVLUNE
    RAVLUNE, workdir = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    rng = np.random.default_rng(20240501)
    # name, rate, record duration (text), samples per record, records,
    # dimension, physical and digital limits, nV per count, tolerance, records per turn
    cases = [
        ("256hz", 256, "1", 256, 61, "uV", "-32768", "32767", -32768, 32767, 1000, 0, 7),
        ("250hz", 250, "1", 250, 37, "uV", "-85196.8", "85194.2", -32768, 32767, 2600, 1, 7),
        ("500hz", 500, "1", 500, 23, "uV", "-3276.8", "3276.7", -32768, 32767, 100, 1, 5),
        ("1000hz", 1000, "1", 1000, 17, "mV", "-32.768", "32.767", -32768, 32767, 1000, 1, 2000),
        # A whole minute: the last part-record has no slot in the layout.
        ("250hz-minute", 250, "1", 250, 60, "uV", "-32768", "32767", -32768, 32767, 1000, 1, 2000),
        # Records that are not one second long: the rate is samples over duration.
        ("1.024s-250hz", 250, "1.024", 256, 40, "uV", "-32768", "32767", -32768, 32767, 1000, 1, 7),
        ("1.5s-250hz", 250, "1.5", 375, 30, "uV", "-32768", "32767", -32768, 32767, 1000, 1, 7),
        ("2.5s-256hz", 256, "2.5", 640, 20, "uV", "-32768", "32767", -32768, 32767, 1000, 0, 3),
        ("0.5s-250hz", 250, "0.5", 125, 75, "uV", "-32768", "32767", -32768, 32767, 1000, 1, 7),
        ("0.004s-250hz", 250, "0.004", 1, 7000, "uV", "-32768", "32767", -32768, 32767, 1000, 1,
         2000),
        # A calibration with an offset: a count of 0 is 5553.6 uV.
        ("offset", 250, "1", 250, 20, "uV", "-1000", "12107", -32768, 32767, 200, 1, 7),
        # A 12-bit converter, 0 to 4095 for -2048 to 2047 uV.
        ("0-4095", 256, "1", 256, 20, "uV", "-2048", "2047", 0, 4095, 1000, 0, 7),
        # Every channel its own range, as biosig writes them.
        # biosig's own range per signal, 146.7 nV per count and near it.
        ("per-channel", 250, "1", 250, 20, "uV", ["-4807", "-4744", "-4838"],
         ["4807", "4863", "4774"], -32767, 32767, [147, 147, 147], 1, 7),
        ("per-channel-gain", 256, "1", 256, 20, "uV", ["-32768", "-65536", "-16384"],
         ["32767", "65534", "16383.5"], -32768, 32767, [1000, 2000, 500], 0, 7),
    ]
    for case in cases:
        run_case(workdir, *case, rng)
    run_case(workdir, "0-4095-250hz", 250, "1", 250, 20, "uV", "-2048", "2047", 0, 4095, 1000,
             1, 7, rng, shape=lambda c: (c.astype(np.int64) // 8 + 2048).astype(np.int16))
    # Calibrations whose counts, rounded before the gain or filtered with
    # their offset, missed the physical value by 3 to 32 counts once
    # resampled: an offset (docs/ravlune.md's example), a coarse 12-bit converter
    # with and without an offset, and the largest gain accepted. Each must
    # hold its physical value to within one count.
    fit = lambda lo, hi: (lambda c: np.clip(c.astype(np.int64) // 12 + (lo + hi) // 2, lo,
                                            hi).astype(np.int16))
    calibrations = [
        ("offset-250hz", 250, "uV", "-1000", "12107", -32768, 32767, 200, None),
        ("0-4095-5mV-250hz", 250, "uV", "-5000", "5000", 0, 4095, 2442, fit(0, 4095)),
        ("12bit-10mV-500hz", 500, "uV", "-10000", "10000", -2048, 2047, 4884, fit(-2048, 2047)),
        ("65534nV-250hz", 250, "uV", "-65534", "65534", -1000, 1000, 65534, fit(-1000, 1000)),
        ("65534nV-1000hz", 1000, "uV", "-65534", "65534", -1000, 1000, 65534, fit(-1000, 1000)),
    ]
    for name, rate, dim, pmin, pmax, dmin, dmax, rounded, shape in calibrations:
        run_case(workdir, name, rate, "1", rate, 20, dim, pmin, pmax, dmin, dmax, rounded, 1, 7,
                 rng, shape=shape)
    # A lead-off rail at 5 uV per count: beyond the data file's range, held at
    # its limits rather than wrapped to the other sign.
    rail = lambda c: np.where(np.arange(c.size) % 2000 < 700, 32767,
                              np.where(np.arange(c.size) % 2000 > 1500, -32768, c)).astype(np.int16)
    run_case(workdir, "rail-256hz", 256, "1", 256, 20, "uV", "-163840", "163835", -32768, 32767,
             5000, 0, 7, rng, shape=rail)
    run_case(workdir, "rail-250hz", 250, "1", 250, 20, "uV", "-163840", "163835", -32768, 32767,
             5000, 1, 7, rng, shape=rail)
    # Gains that are no whole number of nanovolts per count, an inverted
    # lead and the other spellings of the units, on signals near full scale,
    # where a gain rounded to whole nanovolts is off by more than a count.
    full = lambda c: np.clip(c.astype(np.float64) * 2.7, -32767, 32767).astype(np.int16)
    gains = [
        ("23.80nV", 256, "uV", "-779.9", "779.9", -32767, 32767, 24),
        ("23.80nV-250hz", 250, "uV", "-779.9", "779.9", -32767, 32767, 24),
        ("1.49nV", 256, "uV", "-48.8", "48.8", -32767, 32767, 1),
        ("inverted", 256, "uV", "779.9", "-779.9", -32767, 32767, 24),
        ("inverted-offset", 250, "uV", "32767", "-32768", -32768, 32767, 1000),
        ("nV", 256, "nV", "-3276700", "3276700", -32767, 32767, 100),
        ("mV-decimals", 250, "mV", "-3.2767", "3.2767", -32767, 32767, 100),
        ("lower-case-uv", 256, "uv", "-779.9", "779.9", -32767, 32767, 24),
        ("upper-case-UV", 256, "UV", "-779.9", "779.9", -32767, 32767, 24),
        ("lower-case-mv", 256, "mv", "-0.7799", "0.7799", -32767, 32767, 24),
    ]
    for name, rate, dim, pmin, pmax, dmin, dmax, rounded in gains:
        run_case(workdir, name, rate, "1", rate, 20, dim, pmin, pmax, dmin, dmax, rounded,
                 0 if rate == 256 else 1, 7, rng, shape=full)
    # At 256 Hz, every count of a 12-bit converter with a large gain and an
    # offset: scaled in float32 and truncated, some landed 1.0016 counts from
    # their physical value.
    sweep = lambda c: (np.arange(c.size) % 4096).astype(np.int16)
    run_case(workdir, "every-count-46513nV-256hz", 256, "1", 256, 20, "uV", "-95358.9",
             "95111.2", 0, 4095, 46513, 0, 7, rng, shape=sweep)
    refused_case(workdir, "333.3hz", "0.3", 100)
    refused_case(workdir, "0.33s-one-sample", "0.33", 1)
    return finish("ravlune output matches the reference")


if __name__ == "__main__":
    sys.exit(main())
