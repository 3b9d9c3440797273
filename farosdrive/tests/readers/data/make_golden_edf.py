#!/usr/bin/python3
"""Writes golden.edf and golden.json: a small EDF+ file laid out with Python's
struct module, independently of the C++ reader and of the test's EDF builder,
and the values a reader must find in it.

Run from this folder: /usr/bin/python3 make_golden_edf.py
"""
import json
import struct


def field(text, width):
    data = text.encode("ascii")
    assert len(data) <= width, text
    return data.ljust(width, b" ")


signals = [
    # label, transducer, dimension, pmin, pmax, dmin, dmax, prefilter, samples, reserved
    ("ECG_1", "AgAgCl electrode", "uV", "-3276.8", "3276.7", "-32768", "32767", "HP:0.05Hz", 5, ""),
    ("ECG 2", "AgAgCl electrode", "uV", "-3276.8", "3276.7", "-2048", "2047", "HP:0.05Hz", 3, "r2"),
    ("Marker", "", "", "0", "1", "0", "1", "", 1, ""),
]
records = 3
duration = "2"
patient = "MCH-0234567 F 02-MAY-1951 Haagse_Harry extra"
recording = "Startdate 02-MAR-2002 EMG561 BK/JOP Sony. MNC R Median Nerve."


def sample(k, r, i):
    # Covers both ends of the 16-bit range and negative values.
    values = [-32768, 32767, -1, 0, 1234, -4321, 7, -7]
    return values[(k * 3 + r * 5 + i) % len(values)]


ns = len(signals)
header = b"".join([
    field("0", 8),
    field(patient, 80),
    field(recording, 80),
    field("02.03.02", 8),
    field("14.10.59", 8),
    field(str((ns + 1) * 256), 8),
    field("EDF+C", 44),
    field(str(records), 8),
    field(duration, 8),
    field(str(ns), 4),
])
assert len(header) == 256
widths = [16, 80, 8, 8, 8, 8, 8, 80, 8, 32]
for column, width in enumerate(widths):
    for s in signals:
        header += field(str(s[column]), width)
assert len(header) == (ns + 1) * 256

data = b""
expected_samples = [[] for _ in signals]
for r in range(records):
    for k, s in enumerate(signals):
        values = [sample(k, r, i) for i in range(s[8])]
        data += struct.pack("<%dh" % len(values), *values)
        expected_samples[k].extend(values)

with open("golden.edf", "wb") as out:
    out.write(header + data)

expected = {
    "file_size": len(header) + len(data),
    "header_size": len(header),
    "record_size": sum(2 * s[8] for s in signals),
    "signal_offsets": [sum(2 * t[8] for t in signals[:k]) for k in range(ns)],
    "labels": ["ECG_1", "ECG2", "Marker"],
    "samples": expected_samples,
}
with open("golden.json", "w") as out:
    json.dump(expected, out, indent=1)
