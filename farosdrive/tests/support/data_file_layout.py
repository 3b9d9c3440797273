"""The data file read with struct, independently of the kit's own reader: the
header, record and patient blocks, the gain factor the writer applies
(NumPy float32), and the failure list the checking scripts report from."""
import binascii
import struct

import numpy as np

HEADER = struct.Struct("<BBHHHHHHHHHHHHHIHH474sH")
RECORD = struct.Struct("<HIHHH498sH")
PATIENT = struct.Struct(
    "<hhBBBBi" "B40sB40s" "hBB" "B20sB20s" "iiiih" "B40sB40sB40sB40s" "B80sB40sB40s"
    "BhhBBh" "B200sB200s" "hh" "B122s" "B")

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def text_field(size, raw, expected, what="patient"):
    """A size byte and a zero-padded text field of the patient block."""
    check(size == len(expected), f"{what}: size byte {size} for {expected!r}")
    check(raw == expected + b"\0" * (len(raw) - len(expected)), f"{what}: text {raw!r} for {expected!r}")


def gain_factor(nanovolts):
    """What a source count of `nanovolts` is multiplied by, in float32 as the writer does."""
    chain = np.float32(2) * (np.float32(5762) * np.float32(32768))
    return np.float32(nanovolts / (1e9 * 1200 / float(chain)))


def check_header(data, minutes, offset, code, what):
    """The fixed header fields of a 256 Hz three-channel file, the equipment
    code in the reserved bytes, and the header CRC (CRC-16/XMODEM)."""
    h = HEADER.unpack_from(data, 0)
    want = (0xB6, 0xDF, 256, 16, 1200, 5762, 2, 7, minutes, 0, 0, 0, 0, 0, 0x5AA5, offset, 2, 4321)
    check(h[:18] == want, f"{what}: header fields {h[:18]}")
    check(h[18] == code + b"\0" * (474 - len(code)), f"{what}: equipment code in reserved bytes")
    check(h[19] == binascii.crc_hqx(data[:510], 0), f"{what}: header CRC {h[19]:#06x}")


def check_record(raw, r, flags, what):
    """The fields of record slot `r` and its event flag; returns its 249 samples."""
    sig, tag, flag, dsn, rsn, ch, crc = RECORD.unpack(raw)
    check((sig, tag, dsn, rsn, crc) == (0xAA55, r + 1, 4321, 0, 0),
          f"{what}: record {r}: {sig:#x} tag {tag} dsn {dsn} rsn {rsn} crc {crc}")
    check(flag == flags.get(r, 0), f"{what}: record {r} flag {flag}")
    return struct.unpack("<249H", ch)


def finish(success):
    """The exit code: 0 with `success` printed, or 1 with the failures."""
    if failures:
        for f in failures[:40]:
            print("FAIL:", f)
        print(f"{len(failures)} failure(s)")
        return 1
    print(success)
    return 0
