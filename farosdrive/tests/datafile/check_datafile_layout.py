#!/usr/bin/python3
"""Checks a data file written by datafile_writer byte by byte, with an
independent reading of the layout (struct), the header CRC (binascii.crc_hqx,
CRC-16/XMODEM) and the gain scaling (NumPy float32, rounded).

usage: check_datafile_layout.py WRITER WORKDIR
"""
import binascii
import os
import subprocess
import sys

import numpy as np

# The layout is read by one module shared with the other checking script;
# the source tree is kept free of bytecode caches.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))

from data_file_layout import (HEADER, PATIENT, RECORD, check, check_header, check_record,  # noqa: E402
                              finish, gain_factor, text_field)


def test_sample(n, c):
    return (n * 37 + c * 1000) % 20000 - 10000


def main():
    writer, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    path = os.path.join(workdir, "layout.bin")
    out = subprocess.run([writer, path], check=True, capture_output=True, text=True)
    written_factor = float(out.stdout.strip())
    data = open(path, "rb").read()

    check(HEADER.size == 512 and RECORD.size == 512 and PATIENT.size == 1024, "record sizes")
    check(binascii.crc_hqx(b"123456789", 0) == 0x31C3, "reference CRC")

    # One minute at 256 Hz: floor(15360 / 83) = 185 record slots.
    offset = (1 * 256 * 60 // 83) * 512 + 512
    check(offset == 95232, "offset formula")
    check(len(data) == offset + 1024, f"file size {len(data)}")

    check_header(data, 1, offset, b"SER=4321_FAROS 360", "header")

    factor = gain_factor(3000)
    check(abs(float(factor) - written_factor) <= 1e-6 * abs(float(factor)),
          f"gain factor {written_factor} vs {factor}")

    total = 58 * 256
    flags = {0: 11, 300 // 83: 12, 2300 // 83: 13}
    full, rest = divmod(total, 83)
    for r in range((offset - 512) // 512):
        raw = data[512 * (r + 1):512 * (r + 2)]
        if r > full:
            check(raw == b"\0" * 512, f"slot {r} not empty")
            continue
        samples = check_record(raw, r, flags, "data file")
        check(raw[:2] == b"\x55\xaa", f"record {r} signature bytes")
        filled = 83 if r < full else rest
        for s in range(83):
            for c in range(3):
                got = samples[3 * s + c]
                if s < filled:
                    # 3 uV per count is not the recorder's own calibration:
                    # scaled in float32 and rounded to the nearest count.
                    v = np.float32(test_sample(r * 83 + s, c)) * factor
                    want = int(np.rint(v)) & 0xFFFF
                else:
                    want = 0
                if got != want:
                    check(False, f"record {r} sample {s} channel {c}: {got} != {want}")

    p = PATIENT.unpack_from(data, offset)
    check(p[0:7] == (0, 2023, 2, 1, 13, 45, -5), f"patient start {p[0:7]}")
    text_field(p[7], p[8], "Jos\u00e9".encode("latin-1"))
    text_field(p[9], p[10], b"S" * 40)
    check(p[11:14] == (1970, 11, 5), "birth date")
    text_field(p[14], p[15], b"DNI")
    text_field(p[16], p[17], b"12345678")
    check(p[18:23] == (1, 77, 0, 72500, 181), f"gender..height {p[18:23]}")
    text_field(p[23], p[24], b"Ana")
    text_field(p[25], p[26], b"Ruiz")
    text_field(p[27], p[28], b"Luis")
    text_field(p[29], p[30], b"Paz")
    text_field(p[31], p[32], b"I" * 80)
    text_field(p[33], p[34], b"Plan")
    text_field(p[35], p[36], b"A-1")
    check(p[37:43] == (3, 60, 120, 1, 10, 150), f"pacemaker {p[37:43]}")
    text_field(p[43], p[44], b"Palpitations")
    text_field(p[45], p[46], b"A B ")
    check(p[47:] == (0, 0, 0, b"\0" * 122, 0), "patient block tail")
    # Fixed offsets of a few fields, read directly.
    check(data[offset + 12] == 4 and data[offset + 13:offset + 18] == b"Jos\xe9\0", "Name at 12")
    check(data[offset + 322] == 80, "Institution_Name_Size at 322")
    check(data[offset + 494] == 12, "Study_Purpose_Size at 494")

    return finish("data file layout matches")


if __name__ == "__main__":
    sys.exit(main())
