#!/usr/bin/python3
"""Runs ravlune on recordings laid out the ways other EDF writers lay them
out (files written here with struct, independent of the kit's reader) and
checks what the data file keeps, read back with struct:

- EDF+D: contiguous records convert exactly as the same data marked EDF+C;
  a gap, records out of order or onsets that drift from their place are
  refused (-4) with a sentence naming the gap, and the input stays byte for
  byte;
- a record count that disagrees with the data behind it is refused;
- the recording starts at the header's start plus the first record's onset;
  a start date or time not of EDF's form, or not a real one, is refused;
- header years are EDF's (85-99 are 1985-1999, 00-84 are 2000-2084) unless
  the EDF+ recording field's Startdate gives the year; a Startdate of another
  day is refused, and so is a header with no recording to convert;
- labels: an exact label wins over one that only contains the name;
- a marker channel with a calibration flags only its non-zero physical values;
- --directory takes the recording folder's EDF file, not a file beside it;
- SIGTERM, SIGINT and SIGHUP in the middle of a conversion (and SIGPIPE from
  a closed standard output) leave no hidden temporary file, the earlier data
  file byte for byte, the inputs in place, and the exit status of the signal;
- patient values that are no date, of the wrong type or out of range keep
  their defaults with a line in the log;
- a run killed outright leaves a temporary file that the next run in the
  folder removes first, also when that run is refused, while the file of a
  run still writing stays;
- a signal while the inputs are being removed waits for the removal, and the
  run ends as converted, telling what it removed;
- a run that could not lock its temporary file (no locks on its machine, or
  NFS's locks, which closing any descriptor of the file drops) keeps that
  file through another run in the same folder that gets locks;
- an input that another file replaced during the run stays, one that went
  is told as gone, and a second run for an output that a run holds is
  refused without touching anything.

Faults a test folder cannot show are played by the file-system fault
library preloaded into ravlune.

usage: check_ravlune_recordings.py RAVLUNE WORKDIR FAULT_LIBRARY
"""
import glob
import os
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))

from data_file_layout import PATIENT, RECORD, check, finish, gain_factor  # noqa: E402

NOT_CONVERTED = 256 - 4
EDF_NOT_FOUND = 256 - 3


def field(text, width):
    raw = text.encode("latin-1")[:width]
    return raw + b" " * (width - len(raw))


class Signal:
    def __init__(self, label, samples, dim="uV", pmin="-32768", pmax="32767", dmin=-32768,
                 dmax=32767):
        self.label, self.samples, self.dim = label, samples, dim
        self.pmin, self.pmax, self.dmin, self.dmax = pmin, pmax, dmin, dmax


def faros(rate, marker=None):
    return [Signal("ECG_1", rate), Signal("ECG_2", rate), Signal("ECG_3", rate),
            marker or Signal("Marker", 1, dim="")]


def annotations(size):
    return Signal("EDF Annotations", size, dim="", pmin="-1", pmax="1")


MONTHS = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"]


def startdate(date):
    """The EDF+ Startdate a writer puts beside the header's dd.mm.yy: the
    same day by EDF's two-digit years, or X when the header holds no date."""
    try:
        d, m, y = (int(p) for p in date.decode("latin-1").split("."))
        assert 1 <= m <= 12 and len(date) == 8
    except (ValueError, AssertionError):
        return "X"
    return f"{d:02}-{MONTHS[m - 1]}-{(1900 if y >= 85 else 2000) + y}"


def write_edf(path, signals, records, data, duration="1", reserved="EDF+C", start=None,
              announced=None, recording=None):
    """`data(record, k)` gives the bytes of signal k in that record. `start`
    is the raw (date, time) bytes of the header, `announced` the record count
    the header gives when it is not `records`, `recording` the Startdate's
    date (by default the header's)."""
    ns = len(signals)
    date, time_ = start or (b"02.02.23", b"13.45.10")
    recording = startdate(date) if recording is None else recording
    h = b"".join([
        field("0", 8), field("X X X X", 80), field(f"Startdate {recording} X X SER=4321_FAROS", 80),
        (date + b" " * 8)[:8], (time_ + b" " * 8)[:8], field(str(256 * (ns + 1)), 8),
        field(reserved, 44), field(str(records if announced is None else announced), 8),
        field(duration, 8), field(str(ns), 4)])
    h += b"".join(field(s.label, 16) for s in signals)
    h += b"".join(field("", 80) for s in signals)
    h += b"".join(field(s.dim, 8) for s in signals)
    h += b"".join(field(s.pmin, 8) for s in signals)
    h += b"".join(field(s.pmax, 8) for s in signals)
    h += b"".join(field(str(s.dmin), 8) for s in signals)
    h += b"".join(field(str(s.dmax), 8) for s in signals)
    h += b"".join(field("", 80) for s in signals)
    h += b"".join(field(str(s.samples), 8) for s in signals)
    h += b"".join(field("", 32) for s in signals)
    body = bytearray()
    for r in range(records):
        for k, s in enumerate(signals):
            chunk = data(r, k)
            assert len(chunk) == 2 * s.samples, (r, k, len(chunk))
            body += chunk
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(h + bytes(body))


def samples(values):
    return struct.pack(f"<{len(values)}h", *values)


def ramp(r, k, n):
    return samples([((k + 1) * 1000 + r * n + i) % 20000 - 10000 for i in range(n)])


def tal(onset, size, event=None):
    """The record's time-keeping annotation (and another one), zero-padded."""
    text = f"+{onset}".encode() + b"\x14\x14\x00"
    if event is not None:
        text += f"+{onset}".encode() + b"\x14" + event.encode() + b"\x14\x00"
    assert len(text) <= size
    return text + b"\x00" * (size - len(text))


def run(folder, args, **kwargs):
    return subprocess.run([RAVLUNE] + args, cwd=folder, capture_output=True, text=True, **kwargs)


def fresh(workdir, name):
    folder = os.path.join(workdir, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "extra_info.json"), "w") as f:
        f.write("{}")
    return folder


def temporaries(folder, output):
    """The temporary files of the output's runs (not the lock file of the
    run that holds the output)."""
    return [f for f in glob.glob(os.path.join(folder, f".{output}.ravlune-*"))
            if not f.endswith("-lock")]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def records_of(data):
    """The written records of a data file: (flag, [[ch0, ch1, ch2] x 83])."""
    offset = struct.unpack_from("<I", data, 28)[0]
    out = []
    for at in range(512, offset, 512):
        sig, tag, flag, dsn, rsn, ch, crc = RECORD.unpack_from(data, at)
        if sig != 0xAA55:
            break
        values = struct.unpack("<249h", ch)
        out.append((flag, [values[3 * s:3 * s + 3] for s in range(83)]))
    return out


def stored(count, nanovolts=1000):
    """A source count as the data file stores it at 256 Hz (float32, truncated)."""
    import numpy as np
    return int(np.trunc(np.float32(count) * gain_factor(nanovolts)))


def check_edf_plus_d(workdir):
    rate, size = 256, 30  # 30 samples of annotations: 60 bytes
    sigs = faros(rate) + [annotations(size)]

    def data_for(onsets, event_at=None):
        def data(r, k):
            if k == 4:
                return tal(onsets[r], 2 * size, "Button" if r == event_at else None)
            if k == 3:
                return samples([7 if r == 2 else 0])
            return ramp(r, k, rate)
        return data

    # The same data as EDF+C: what a contiguous EDF+D must give, byte for byte.
    folder = fresh(workdir, "edf+c")
    write_edf(os.path.join(folder, "rec.edf"), sigs, 60, data_for(list(range(60))))
    proc = run(folder, ["-e", "rec.edf", "-k"])
    check(proc.returncode == 0, f"EDF+C: exit {proc.returncode} {proc.stderr}")
    continuous = read(os.path.join(folder, "data.bin"))

    gap = list(range(30)) + list(range(3600, 3630))
    cases = [
        # name, onsets (text), refused, words of the sentence
        ("contiguous", [str(r) for r in range(60)], False, []),
        ("contiguous-decimals", [f"{r}.0" for r in range(60)], False, []),
        ("one-gap", [str(t) for t in gap], True,
         ["has a gap", "from 30 s to 3600 s", "3570 s missing before record 30"]),
        ("gap-of-half-a-record", [str(r) for r in range(30)] + [f"{r}.5" for r in range(30, 60)],
         True, ["from 30 s to 30.5 s", "0.5 s missing before record 30"]),
        ("out-of-order", [str(r) for r in range(30, 60)] + [str(r) for r in range(30)], True,
         ["out of order", "record 30 starts at 0 s", "before record 29 ends at 60 s"]),
        ("record-twice", [str(r) for r in range(31)] + [str(r) for r in range(30, 59)], True,
         ["out of order", "record 31 starts at 30 s", "before record 30 ends at 31 s"]),
    ]
    for name, onsets, refused, words in cases:
        folder = fresh(workdir, "edf+d-" + name)
        edf = os.path.join(folder, "rec.edf")
        write_edf(edf, sigs, 60, data_for(onsets, event_at=40), reserved="EDF+D")
        before = read(edf)
        proc = run(folder, ["-e", "rec.edf"])
        left = sorted(os.listdir(folder))
        if not refused:
            check(proc.returncode == 0, f"EDF+D {name}: exit {proc.returncode} {proc.stderr}")
            out = os.path.join(folder, "data.bin")
            check(os.path.exists(out) and read(out) == continuous,
                  f"EDF+D {name}: not the EDF+C conversion")
            check(not os.path.exists(edf), f"EDF+D {name}: converted input not removed")
            continue
        check_refused(f"EDF+D {name}", folder, proc, edf, before, words)
        check(left == ["extra_info.json", "logs", "rec.edf"], f"EDF+D {name}: left {left}")

    # EDF+D without the annotation signal: its records cannot be placed.
    folder = fresh(workdir, "edf+d-no-annotations")
    write_edf(os.path.join(folder, "rec.edf"), faros(rate), 4,
              lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate), reserved="EDF+D")
    proc = run(folder, ["-e", "rec.edf"])
    check(proc.returncode == NOT_CONVERTED and "no EDF Annotations signal" in proc.stderr,
          f"EDF+D without annotations: {proc.returncode} {proc.stderr!r}")
    check(os.path.exists(os.path.join(folder, "rec.edf")), "EDF+D without annotations: removed")


def start_of(data):
    """The patient block's start: year, month, day, hour, minute."""
    offset = struct.unpack_from("<I", data, 28)[0]
    return PATIENT.unpack_from(data, offset)[1:6]


def check_refused(name, folder, proc, edf, before, words):
    """-4, one sentence on standard error and in the log holding `words`, the
    EDF file as it was and no data file."""
    check(proc.returncode == NOT_CONVERTED, f"{name}: exit {proc.returncode} {proc.stderr}")
    for w in words:
        check(w in proc.stderr, f"{name}: {w!r} not in {proc.stderr!r}")
    check(proc.stderr.count("\n") == 1, f"{name}: not one sentence: {proc.stderr!r}")
    log = read(os.path.join(folder, "logs", "ravlune.log")).decode("latin-1")
    check(proc.stderr.strip() in log, f"{name}: sentence not in the log")
    check(os.path.exists(edf) and read(edf) == before, f"{name}: input removed or changed")
    check(not os.path.exists(os.path.join(folder, "data.bin")), f"{name}: data file written")


def check_record_count(workdir):
    """A header whose record count disagrees with the data behind it: 75
    one-second records with other counts announced (a count above them, and
    a body cut inside a record, too)."""
    rate = 256
    body = lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate)
    cases = [
        # name, records written, count announced, bytes cut from the end, words
        ("count-below", 75, 70, 0,
         ["number_of_data_records is 70", "data records are 75 records of 1538 bytes"]),
        ("count-zero", 75, 0, 0,
         ["number_of_data_records is 0", "data records are 75 records of 1538 bytes"]),
        ("count-above", 75, 80, 0,
         ["number_of_data_records is 80", "data records are 75 records of 1538 bytes"]),
        ("cut-inside-a-record", 75, 75, 100,
         ["number_of_data_records is 75", "are 74 records of 1538 bytes and 1438 bytes more"]),
        # Told as the field says it, and as what it was read.
        ("count-6e1", 60, "6e1", 0,
         ['number_of_data_records is "6e1" (read as 6)', "are 60 records of 1538 bytes"]),
        # A header with no data records is no recording.
        ("header-only", 0, 0, 0,
         ["holds no data records (number_of_data_records is 0)", "no recording to convert"]),
    ]
    for name, records, announced, cut, words in cases:
        folder = fresh(workdir, "count-" + name)
        edf = os.path.join(folder, "rec.edf")
        write_edf(edf, faros(rate), records, body, announced=announced)
        if cut:
            with open(edf, "r+b") as f:
                f.truncate(os.path.getsize(edf) - cut)
        before = read(edf)
        proc = run(folder, ["-e", "rec.edf"])
        check_refused(f"record count {name}", folder, proc, edf, before, words)
        check(proc.stdout == "", f"record count {name}: stdout {proc.stdout!r}")


def check_start(workdir):
    """The recording starts at the header's start plus the first record's
    onset, stored to the minute; a date or time not of EDF's form, or not a
    real one, is refused naming its field."""
    rate, size = 256, 30
    sigs = faros(rate) + [annotations(size)]

    def data_for(first):
        def data(r, k):
            if k == 4:
                return tal(f"{first + r:g}" if isinstance(first, int) else f"{first + r:.3f}",
                           2 * size)
            if k == 3:
                return samples([0])
            return ramp(r, k, rate)
        return data
    cases = [
        # reserved, header date and time, first onset, stored start, onset in the log
        ("EDF+C", b"02.02.23", b"13.45.10", 0, (2023, 2, 2, 13, 45), None),
        ("EDF+D", b"02.02.23", b"13.45.10", 0, (2023, 2, 2, 13, 45), None),
        ("EDF+D", b"02.02.23", b"13.45.10", 3600, (2023, 2, 2, 14, 45),
         "The first record starts 3600 s after the header's start (02.02.23 13.45.10); the "
         "recording starts at 2023-02-02 14:45:10."),
        ("EDF+C", b"02.02.23", b"13.45.10", 3600, (2023, 2, 2, 14, 45), "3600 s"),
        # Under a second, and across a minute, midnight and the year's end.
        ("EDF+C", b"02.02.23", b"13.45.10", 0.5, (2023, 2, 2, 13, 45), "13:45:10.5."),
        ("EDF+D", b"02.02.23", b"13.45.59", 1.5, (2023, 2, 2, 13, 46), "13:46:00.5."),
        ("EDF+D", b"31.12.23", b"23.30.00", 1800, (2024, 1, 1, 0, 0), "2024-01-01 00:00:00."),
        ("EDF+C", b"28.02.24", b"23.59.00", 120, (2024, 2, 29, 0, 1), "2024-02-29 00:01:00."),
        ("EDF+C", b"31.12.99", b"23.59.00", 120, (2000, 1, 1, 0, 1), "2000-01-01 00:01:00."),
    ]
    for index, (reserved, date, time_, first, want, logged) in enumerate(cases):
        name = f"start {reserved} {date.decode()} {time_.decode()} + {first} s"
        folder = fresh(workdir, f"start-{index}")
        write_edf(os.path.join(folder, "rec.edf"), sigs, 4, data_for(first), reserved=reserved,
                  start=(date, time_))
        proc = run(folder, ["-e", "rec.edf"])
        check(proc.returncode == 0, f"{name}: exit {proc.returncode} {proc.stderr}")
        if proc.returncode != 0:
            continue
        check(start_of(read(os.path.join(folder, "data.bin"))) == want,
              f"{name}: stored start {start_of(read(os.path.join(folder, 'data.bin')))}")
        log = read(os.path.join(folder, "logs", "ravlune.log")).decode()
        if logged is None:
            check("The first record starts" not in log, f"{name}: an onset of 0 logged")
        else:
            check(logged in log, f"{name}: {logged!r} not in the log")

    malformed = [
        # date, time, field named, words
        (b"10.03.21", b"9.15.30", "start_time", '"9.15.30"; a time of the form hh.mm.ss'),
        (b"10.3.21", b"09.15.30", "start_date", '"10.3.21"; a date of the form dd.mm.yy'),
        (b"10.03.21", b"09.1\xb05.3", "start_time", "a time of the form hh.mm.ss"),
        (b"10/03/21", b"09.15.30", "start_date", "a date of the form dd.mm.yy"),
        (b"31.02.21", b"09.15.30", "start_date", '"31.02.21"; a real date'),
        (b"29.02.23", b"09.15.30", "start_date", "a real date"),
        (b"00.01.21", b"09.15.30", "start_date", "a real date"),
        (b"10.13.21", b"09.15.30", "start_date", "a real date"),
        (b"10.03.21", b"24.00.00", "start_time", '"24.00.00"; a real time'),
        (b"10.03.21", b"12.60.00", "start_time", "a real time"),
        (b"10.03.21", b"12.00.60", "start_time", "a real time"),
    ]
    for date, time_, field_name, words in malformed:
        name = f"start {date!r} {time_!r}"
        folder = fresh(workdir, "start-bad")
        edf = os.path.join(folder, "rec.edf")
        write_edf(edf, faros(rate), 2, lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate),
                  start=(date, time_))
        before = read(edf)
        proc = run(folder, ["-e", "rec.edf"])
        check_refused(name, folder, proc, edf, before,
                      [f"EDF header field {field_name} is", words])


def check_header_years(workdir):
    """EDF's two-digit years, and the EDF+ recording field's Startdate, which
    gives the century (and the year where the header writes yy, after 2084)."""
    rate = 256
    body = lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate)
    cases = [
        # header date, recording field's date, stored (year, month, day) or words refused
        (b"15.06.85", "X", (1985, 6, 15)),
        (b"31.12.99", "X", (1999, 12, 31)),
        (b"01.01.00", "X", (2000, 1, 1)),
        (b"29.02.84", "X", (2084, 2, 29)),
        (b"15.06.95", "15-JUN-1995", (1995, 6, 15)),
        (b"15.06.95", "15-jun-1995", (1995, 6, 15)),
        (b"15.06.80", "15-JUN-1980", (1980, 6, 15)),
        (b"15.06.yy", "15-JUN-2095", (2095, 6, 15)),
        (b"29.02.yy", "29-FEB-2096", (2096, 2, 29)),
        (b"15.06.yy", "X", ['start_date is "15.06.yy"', 'no "Startdate dd-MMM-yyyy"']),
        # 2100 is no leap year: the Startdate is there, but no real date.
        (b"29.02.yy", "29-FEB-2100", ['start_date is "29.02.yy"',
                                      '"Startdate 29-FEB-2100", which would tell the year, is '
                                      'not a real date']),
        (b"15.06.95", "16-JUN-1995", ['"Startdate 16-JUN-1995"', '"15.06.95" disagree']),
        (b"15.06.95", "15-JUL-1995", ['"Startdate 15-JUL-1995"', "disagree"]),
        (b"15.06.95", "15-JUN-1996", ['"Startdate 15-JUN-1996"', "disagree"]),
        # Every year of four digits but 0 is the data file's.
        (b"15.06.50", "15-JUN-0050", (50, 6, 15)),
        (b"15.06.01", "15-JUN-0001", (1, 6, 15)),
        (b"15.06.71", "15-JUN-9971", (9971, 6, 15)),
        (b"31.12.99", "31-DEC-9999", (9999, 12, 31)),
        (b"15.06.00", "15-JUN-0000", ["the recording starts in the year 0",
                                      "the data file holds only the years 1 to 9999"]),
        # A Startdate that is no real day is not used, and the log says so.
        (b"29.02.00", "29-FEB-1900", (2000, 2, 29),
         '"Startdate 29-FEB-1900" is no real date of the form dd-MMM-yyyy; it was not used.'),
    ]
    for index, (date, recording, want, *logged) in enumerate(cases):
        name = f"header year {date.decode()} Startdate {recording}"
        folder = fresh(workdir, f"year-{index}")
        edf = os.path.join(folder, "rec.edf")
        write_edf(edf, faros(rate), 2, body, start=(date, b"08.30.00"), recording=recording)
        before = read(edf)
        proc = run(folder, ["-e", "rec.edf"])
        if isinstance(want, list):
            check_refused(name, folder, proc, edf, before, want)
            continue
        check(proc.returncode == 0, f"{name}: exit {proc.returncode} {proc.stderr}")
        if proc.returncode == 0:
            got = start_of(read(os.path.join(folder, "data.bin")))
            check(got == want + (8, 30), f"{name}: stored start {got}")
            log = read(os.path.join(folder, "logs", "ravlune.log")).decode("latin-1")
            for words in logged:
                check(words in log, f"{name}: {words!r} not in the log")
            check(logged or "Startdate" not in log, f"{name}: the Startdate is logged")


def check_drift(workdir):
    """EDF+D onsets are held to the first onset plus n record durations: a
    step of 0.4 sample per record, each step within half a sample of the one
    before, adds up and is refused; jitter that never strays half a sample
    from its place is not."""
    rate, size = 256, 30
    sample = 1 / rate
    cases = [
        # name, onset of record r, refused, words
        ("drift-0.4-sample", lambda r: 100 + r * (1 + 0.4 * sample), True,
         ["drifts: record 2 starts at 102.003125 s after the start, 0.003125 s later than",
          "plus 2 records of 1 s (102 s)", "half a sample (0.001953 s)"]),
        ("drift-back-0.4-sample", lambda r: 100 + r * (1 - 0.4 * sample), True,
         ["drifts: record 2 starts at 101.996875 s", "0.003125 s earlier than"]),
        # 0.002 s over 74 records: no step is a gap, the sum is a drift.
        ("drift-0.002-s", lambda r: 100 + r * (1 + 0.002 / 74), True,
         ["drifts: record 73 starts at 173.001973 s", "0.001973 s later than"]),
        ("jitter-0.3-sample", lambda r: 100 + r + (0 if r == 0 else 0.3 if r % 2 else -0.3) * sample,
         False, []),
    ]
    for name, onset, refused, words in cases:
        folder = fresh(workdir, "edf+d-" + name)
        edf = os.path.join(folder, "rec.edf")

        def data(r, k, onset=onset):
            if k == 4:
                return tal(f"{onset(r):.7f}", 2 * size)
            return samples([0]) if k == 3 else ramp(r, k, rate)
        write_edf(edf, faros(rate) + [annotations(size)], 75, data, reserved="EDF+D")
        before = read(edf)
        proc = run(folder, ["-e", "rec.edf", "-k"])
        if refused:
            check_refused(f"EDF+D {name}", folder, proc, edf, before, words)
        else:
            check(proc.returncode == 0, f"EDF+D {name}: exit {proc.returncode} {proc.stderr}")


def check_patient_values(workdir):
    """extra_info.json values that are no date, of the wrong type or out of
    their field's range keep their defaults with a line in the log, and the
    rest of the file still counts (the JSON is written as text: 1e400 is no
    double)."""
    rate = 256
    cases = [
        # patient section (JSON text), fields (index into PATIENT: value), log words
        ('"birthday": "99/99/2020"', {11: 1991, 12: 1, 13: 1},
         "could not convert birthday date: 99/99/2020."),
        ('"birthday": "31/02/2020"', {11: 1991, 12: 1, 13: 1},
         "could not convert birthday date: 31/02/2020."),
        ('"birthday": "29/02/2020"', {11: 2020, 12: 2, 13: 29}, None),
        ('"medications_in_use": "A"', {45: 0}, "Value of key medications_in_use is not a list"),
        ('"medications_in_use": ["A", 7, "B"]', {45: 4}, "Element of key medications_in_use"),
        ('"weight": 1e400', {21: 80000}, 'Value of key weight is of a wrong type or out of range'),
        ('"weight": 3e6', {21: 80000}, "The weight 3000000 kg does not fit the data file"),
        ('"weight": -72.5', {21: -72500}, None),
        # The limits of the 32-bit field in grams, and a weight to the gram.
        ('"weight": 2147483.647', {21: 2147483647}, None),
        ('"weight": -2147483.648', {21: -2147483648}, None),
        ('"weight": 2147483.648', {21: 80000},
         "The weight 2147483.648 kg does not fit the data file"),
        ('"weight": 1.005', {21: 1005}, None),
        ('"height": 180.7', {22: 180}, "Value of key height is not a whole number: 180.7; 180 stored."),
        ('"height": 40000', {22: 170}, "Value of key height is of a wrong type or out of range"),
        ('"id": -1', {6: 0}, "Value of key id is of a wrong type or out of range"),
    ]
    for index, (section, fields, words) in enumerate(cases):
        name = f"patient {section}"
        folder = fresh(workdir, f"patient-{index}")
        with open(os.path.join(folder, "extra_info.json"), "w") as f:
            f.write('{"patient": {"name": "Ana", ' + section + '}}')
        write_edf(os.path.join(folder, "rec.edf"), faros(rate), 2,
                  lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate))
        proc = run(folder, ["-e", "rec.edf"])
        check(proc.returncode == 0, f"{name}: exit {proc.returncode} {proc.stderr}")
        if proc.returncode != 0:
            continue
        data = read(os.path.join(folder, "data.bin"))
        p = PATIENT.unpack_from(data, struct.unpack_from("<I", data, 28)[0])
        check(p[7:9] == (3, b"Ana" + b"\0" * 37), f"{name}: the rest of the file was lost")
        for at, want in fields.items():
            check(p[at] == want, f"{name}: field {at} is {p[at]!r}, want {want!r}")
        log = read(os.path.join(folder, "logs", "ravlune.log")).decode()
        if words is None:
            check("[warning]" not in log and "[error]" not in log, f"{name}: a complaint logged")
        else:
            check(words in log, f"{name}: {words!r} not in the log")


def check_labels(workdir):
    """Each signal holds its own constant; which one reached which channel."""
    rate = 256
    cases = [
        # labels in header order, the label expected in channels 0, 1, 2
        (["ECG_10", "ECG_1", "ECG_2", "ECG_3"], ["ECG_1", "ECG_2", "ECG_3"]),
        (["ECG_1-ECG_2", "ECG_1", "ECG_2", "ECG_3"], ["ECG_1", "ECG_2", "ECG_3"]),
        (["ECG_1", "ECG_1-ECG_2", "ECG_3", "ECG_2"], ["ECG_1", "ECG_2", "ECG_3"]),
        (["ECG_3", "ECG_2", "ECG_1"], ["ECG_1", "ECG_2", "ECG_3"]),
        # No exact label: the first containing the name, as the recorder's own files.
        (["ECG_1_raw", "ECG_2_raw", "ECG_3_raw"], ["ECG_1_raw", "ECG_2_raw", "ECG_3_raw"]),
        (["ECG_1-ECG_2", "ECG_3"], ["ECG_1-ECG_2", "ECG_1-ECG_2", "ECG_3"]),
    ]
    for index, (labels, expected) in enumerate(cases):
        name = ",".join(labels)
        folder = fresh(workdir, f"labels-{index}")
        sigs = [Signal(label, rate) for label in labels] + [Signal("Marker", 1, dim="")]
        value = {label: 1000 * (i + 1) for i, label in enumerate(labels)}
        write_edf(os.path.join(folder, "rec.edf"), sigs, 2,
                  lambda r, k: samples([0]) if k == len(labels) else
                  samples([value[labels[k]]] * rate))
        proc = run(folder, ["-e", "rec.edf"])
        check(proc.returncode == 0, f"labels {name}: exit {proc.returncode} {proc.stderr}")
        if proc.returncode != 0:
            continue
        first = records_of(read(os.path.join(folder, "data.bin")))[0][1][0]
        want = tuple(stored(value[label]) for label in expected)
        check(first == want, f"labels {name}: channels hold {first}, want {want} ({expected})")


def check_marker(workdir):
    """A marker rewritten with a calibration (biosig stores the value 0 as
    -32767): only the records whose physical value is not 0 are flagged,
    with that value. EDF record r starts at sample 256 r: data record 256 r // 83."""
    rate = 256
    biosig = {r: -32767 for r in range(8)}
    biosig.update({1: -32760, 3: -32765})
    cases = [
        # name, marker signal, count per EDF record (else 0), expected flags
        ("identity", Signal("Marker", 1, dim=""), {1: 7, 3: 2}, {3: 7, 9: 2}),
        ("biosig", Signal("Marker", 1, dim="", pmin="0", pmax="65534", dmin=-32767,
                          dmax=32767), biosig, {3: 7, 9: 2}),
        ("scaled", Signal("Marker", 1, dim="", pmin="-10", pmax="10", dmin=-100, dmax=100),
         {1: 70, 3: 20}, {3: 7, 9: 2}),
    ]
    for name, marker, counts, flags in cases:
        folder = fresh(workdir, "marker-" + name)

        def data(r, k, counts=counts):
            if k == 3:
                return samples([counts.get(r, 0)])
            return ramp(r, k, rate)
        write_edf(os.path.join(folder, "rec.edf"), faros(rate, marker), 8, data)
        proc = run(folder, ["-e", "rec.edf"])
        check(proc.returncode == 0, f"marker {name}: exit {proc.returncode} {proc.stderr}")
        if proc.returncode != 0:
            continue
        got = {i: f for i, (f, _) in enumerate(records_of(read(os.path.join(folder, "data.bin"))))
               if f != 0}
        check(got == flags, f"marker {name}: flags {got}, want {flags}")


def check_directory(workdir):
    rate = 256
    edf = lambda path: write_edf(path, faros(rate), 2,
                                 lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate))
    cases = [
        # name, files of DATA/2024_02 (a sidecar sorts after the recording), exit, words
        ("sidecar", ["rec.edf", "rec.txt"], 0, "rec.edf"),
        ("upper-case", ["REC.EDF", "rec.txt", "zz.json"], 0, "REC.EDF"),
        ("no-edf", ["rec.txt"], EDF_NOT_FOUND, "holds no EDF file (.edf)"),
        ("two-edf", ["a.edf", "b.EDF", "notes.txt"], EDF_NOT_FOUND,
         "holds 2 EDF files (a.edf, b.EDF); it must hold one recording"),
    ]
    for name, files, code, words in cases:
        folder = fresh(workdir, "directory-" + name)
        drive = os.path.join(folder, "drive")
        os.makedirs(os.path.join(drive, "DATA", "2024_01"))
        edf(os.path.join(drive, "DATA", "2024_01", "old.edf"))
        inside = os.path.join(drive, "DATA", "2024_02")
        for f in files:
            if f.lower().endswith(".edf"):
                edf(os.path.join(inside, f))
            else:
                os.makedirs(inside, exist_ok=True)
                with open(os.path.join(inside, f), "w") as out:
                    out.write("a note beside the recording\n")
        before = {f: read(os.path.join(inside, f)) for f in files}
        proc = run(folder, ["-d", drive])
        check(proc.returncode == code, f"--directory {name}: exit {proc.returncode} {proc.stderr}")
        log = read(os.path.join(folder, "logs", "ravlune.log")).decode()
        if code == 0:
            check(f"Will try to process the file {os.path.join(inside, words)}." in log,
                  f"--directory {name}: chose another file")
            check(not os.path.exists(os.path.join(inside, words)),
                  f"--directory {name}: converted file not removed")
            for f in files:
                if f != words:
                    check(read(os.path.join(inside, f)) == before[f], f"--directory {name}: {f}")
        else:
            check(words in proc.stderr and words in log,
                  f"--directory {name}: {words!r} not in {proc.stderr!r}")
            check(all(read(os.path.join(inside, f)) == before[f] for f in files),
                  f"--directory {name}: a file changed")
            check(not os.path.exists(os.path.join(folder, "data.bin")),
                  f"--directory {name}: data file written")
        check(os.path.exists(os.path.join(drive, "DATA", "2024_01", "old.edf")),
              f"--directory {name}: the older recording was touched")


def full_pipe():
    """A pipe whose buffer is full: a program writing to it waits."""
    r, w = os.pipe()
    os.set_blocking(w, False)
    for size in (65536, 4096, 1):
        while True:
            try:
                os.write(w, b"x" * size)
            except BlockingIOError:
                break
    os.set_blocking(w, True)
    return r, w


def closed_pipe():
    """A pipe nobody reads: the first line on it raises SIGPIPE."""
    r, w = os.pipe()
    os.close(r)
    return None, w


def check_interrupts(workdir):
    """The program is held at its first line on standard output, after the
    data file was laid out under its temporary name, and interrupted there
    (or finds its standard output closed there)."""
    rate = 250
    folder = fresh(workdir, "interrupt-earlier")
    write_edf(os.path.join(folder, "old.edf"), faros(256), 3,
              lambda r, k: samples([0]) if k == 3 else ramp(r, k, 256))
    proc = run(folder, ["-e", "old.edf", "-k"])
    check(proc.returncode == 0, f"earlier conversion: {proc.returncode} {proc.stderr}")
    earlier = read(os.path.join(folder, "data.bin"))

    cases = [
        ("SIGTERM", signal.SIGTERM, None),
        ("SIGINT", signal.SIGINT, None),
        ("SIGHUP", signal.SIGHUP, None),
        # Started under nohup: SIGHUP stays ignored, SIGTERM still cleans up.
        ("SIGHUP-ignored", signal.SIGTERM, signal.SIGHUP),
        # Piped into a reader that is gone (| head -0): no signal sent.
        ("SIGPIPE", signal.SIGPIPE, None),
    ]
    for name, sig, ignored in cases:
        folder = fresh(workdir, "interrupt-" + name)
        with open(os.path.join(folder, "data.bin"), "wb") as f:
            f.write(earlier)
        edf = os.path.join(folder, "rec.edf")
        write_edf(edf, faros(rate), 600,
                  lambda r, k: samples([1 if r % 60 == 0 else 0]) if k == 3 else ramp(r, k, rate))
        edf_bytes = read(edf)
        r, w = closed_pipe() if sig == signal.SIGPIPE else full_pipe()

        def prepare(ignored=ignored):
            if ignored is not None:
                signal.signal(ignored, signal.SIG_IGN)
        child = subprocess.Popen([RAVLUNE, "-e", "rec.edf"], cwd=folder, stdout=w,
                                 stderr=subprocess.DEVNULL, preexec_fn=prepare)
        os.close(w)
        if sig != signal.SIGPIPE:
            deadline = time.monotonic() + 20
            while (not temporaries(folder, "data.bin")
                   and time.monotonic() < deadline and child.poll() is None):
                time.sleep(0.005)
            temporary = temporaries(folder, "data.bin")
            check(len(temporary) == 1, f"{name}: no temporary file while converting")
            if ignored is not None:
                child.send_signal(ignored)
                time.sleep(0.3)
                check(child.poll() is None, f"{name}: an ignored {ignored.name} ended the run")
            child.send_signal(sig)
        try:
            code = child.wait(timeout=20)
        except subprocess.TimeoutExpired:
            child.kill()
            code = child.wait()
        if r is not None:
            os.close(r)
        # Ended by the signal itself: a shell reports 128 + its number.
        check(code == -sig, f"{name}: exit {code}, want {-sig}")
        left = sorted(os.listdir(folder))
        check(left == ["data.bin", "extra_info.json", "logs", "rec.edf"], f"{name}: left {left}")
        check(read(os.path.join(folder, "data.bin")) == earlier, f"{name}: earlier output changed")
        check(read(edf) == edf_bytes, f"{name}: input changed")


def check_abandoned_temporary(workdir):
    """A run killed outright (SIGKILL) leaves its temporary file; the next run
    in the folder removes it first, whatever becomes of that run (a header
    that is refused, an EDF file that is not there), but never the file of a
    run still writing."""
    rate = 250
    folder = fresh(workdir, "abandoned-temporary")
    body = lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate)
    for name in ("killed", "live", "later"):
        write_edf(os.path.join(folder, name + ".edf"), faros(rate), 600, body)
    write_edf(os.path.join(folder, "refused.edf"), faros(rate), 60, body, announced=50)
    # Hidden files that are not a run's temporary file stay whatever happens.
    bystanders = [".killed.bin.keep", ".notes.ravlune-abc", "killed.bin.ravlune-abc123"]
    for name in bystanders:
        with open(os.path.join(folder, name), "w") as f:
            f.write("not ours\n")

    def held(name):
        """A run held at its first line on standard output, its temporary file laid out."""
        r, w = full_pipe()
        child = subprocess.Popen([RAVLUNE, "-e", name + ".edf", "-o", name + ".bin", "-k"],
                                 cwd=folder, stdout=w, stderr=subprocess.DEVNULL)
        os.close(w)
        pattern = os.path.join(folder, f".{name}.bin.ravlune-*")
        deadline = time.monotonic() + 20

        def laid_out():
            """The file sized to the recording: by then it bears the name a
            later run sweeps (a name seen a moment before may be gone)."""
            found = []
            for f in glob.glob(pattern):
                try:
                    if os.path.getsize(f) > 0:
                        found.append(f)
                except FileNotFoundError:
                    pass
            return found

        while not laid_out() and time.monotonic() < deadline and child.poll() is None:
            time.sleep(0.005)
        found = laid_out()
        check(len(found) == 1, f"abandoned temporary: {name} made {found}")
        return child, r, found

    live, live_pipe, live_files = held("live")
    # Each later run removes the killed run's file before anything else,
    # also when it is refused itself.
    runs = [
        ("a refused header", ["-e", "refused.edf", "-o", "later.bin", "-k"], NOT_CONVERTED),
        ("no EDF file", ["-e", "missing.edf", "-o", "later.bin", "-k"], EDF_NOT_FOUND),
        ("a conversion", ["-e", "later.edf", "-o", "later.bin", "-k"], 0),
    ]
    for what, args, code in runs:
        killed, killed_pipe, killed_files = held("killed")
        killed.kill()
        killed.wait()
        os.close(killed_pipe)
        check(all(os.path.exists(f) for f in killed_files),
              "abandoned temporary: SIGKILL took the temporary file with it")

        proc = run(folder, args)
        check(proc.returncode == (code & 0xFF),
              f"abandoned temporary: {what} ended with {proc.returncode} {proc.stderr}")
        check(not any(os.path.exists(f) for f in killed_files),
              f"abandoned temporary: after {what} the killed run's file is still there")
        check(all(os.path.exists(f) for f in live_files),
              f"abandoned temporary: {what} removed the live run's file")
        log = read(os.path.join(folder, "logs", "ravlune.log")).decode()
        check(bool(killed_files) and f"{os.path.basename(killed_files[0])}, the temporary file "
              "of a run that ended without finishing" in log,
              f"abandoned temporary: the removal by {what} is not in the log")
    check(os.path.exists(os.path.join(folder, "refused.edf")),
          "abandoned temporary: the refused recording was removed")
    for name in bystanders:
        check(os.path.exists(os.path.join(folder, name)), f"abandoned temporary: {name} removed")

    # The live run, let go, finishes its own file.
    drained = []
    reader = threading.Thread(target=lambda: drained.append(b"".join(iter(
        lambda: os.read(live_pipe, 65536), b""))))
    reader.start()
    code = live.wait(timeout=60)
    reader.join()
    os.close(live_pipe)
    check(code == 0, f"abandoned temporary: the live run ended with {code}")
    check(os.path.exists(os.path.join(folder, "live.bin")) and
          read(os.path.join(folder, "live.bin")) == read(os.path.join(folder, "later.bin")),
          "abandoned temporary: the live run's data file is not whole")
    # The killed run's lock file, which nobody holds, lets the next run for
    # that output go on, and goes with it.
    proc = run(folder, ["-e", "later.edf", "-o", "killed.bin", "-k"])
    check(proc.returncode == 0, f"abandoned temporary: after the killed run {proc.stderr}")
    left = sorted(f for f in os.listdir(folder) if ".ravlune-" in f and f not in bystanders)
    check(left == [], f"abandoned temporary: left {left}")


def with_faults(**faults):
    """The environment that preloads the fault library with these faults."""
    env = dict(os.environ, LD_PRELOAD=FAULTS, **faults)
    # A sanitizer build's runtime would insist on coming first.
    asan = env.get("ASAN_OPTIONS")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    return env


def held_at(folder, args, flag, **faults):
    """A run started with the fault library and held where KIT_FAULT_HOLD
    says, once it stands there (the flag file is made)."""
    child = subprocess.Popen([RAVLUNE] + args, cwd=folder, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True,
                             env=with_faults(KIT_FAULT_HOLD=flag, **faults))
    deadline = time.monotonic() + 60
    while not os.path.exists(flag.split(":")[-1]) and child.poll() is None \
            and time.monotonic() < deadline:
        time.sleep(0.005)
    return child


def let_go(child, flag):
    """Lets a held run go on and waits for its end; answers its standard error."""
    if os.path.exists(flag):
        os.remove(flag)
    try:
        _, err = child.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        child.kill()
        _, err = child.communicate()
    return err


def check_signal_while_removing(workdir):
    """A signal that comes while the inputs are being removed (the run held
    at the removal of the EDF file) waits: the removal finishes and the run
    ends with 0, saying what it removed."""
    rate = 250
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = f"signal while removing: {sig.name}"
        folder = fresh(workdir, "removing-" + sig.name)
        write_edf(os.path.join(folder, "rec.edf"), faros(rate), 3,
                  lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate))
        flag = os.path.join(folder, "held")
        child = held_at(folder, ["-e", "rec.edf"], "rec.edf:" + flag)
        check(os.path.exists(flag), f"{name}: the run never reached the removal")
        child.send_signal(sig)
        err = let_go(child, flag)
        check(child.returncode == 0, f"{name}: exit {child.returncode} {err}")
        told = (f"Interrupted ({sig.name}) while the inputs were being removed: the removal was "
                "finished first. The data file data.bin was written; removed: rec.edf, "
                "extra_info.json.")
        check(told in err, f"{name}: {err!r}")
        left = sorted(os.listdir(folder))
        check(left == ["data.bin", "logs"], f"{name}: left {left}")
        log = read(os.path.join(folder, "logs", "ravlune.log")).decode()
        for words in ("File rec.edf was removed.", "File extra_info.json was removed.", told):
            check(words in log, f"{name}: {words!r} not in the log")


def check_runs_with_and_without_locks(workdir):
    """A run held just before it renames its data file into place, whose
    temporary file is unlocked (no locks for it) or whose lock a closed
    descriptor would have dropped (NFS), beside a later run in the same
    folder that gets locks and sweeps: the first run's file stays and it
    ends converted."""
    rate = 250
    body = lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate)
    for what, flock in (("no locks", "37"), ("NFS locks", "nfs")):
        name = f"beside a run with locks: {what}"
        folder = fresh(workdir, "locks-" + flock)
        for edf in ("first", "second"):
            write_edf(os.path.join(folder, edf + ".edf"), faros(rate), 3, body)
        flag = os.path.join(folder, "held")
        first = held_at(folder, ["-e", "first.edf", "-o", "first.bin", "-k"],
                        "first.bin:" + flag, KIT_FAULT_FLOCK=flock)
        check(os.path.exists(flag), f"{name}: the first run never reached its rename")
        temporary = temporaries(folder, "first.bin")
        second = run(folder, ["-e", "second.edf", "-o", "second.bin", "-k"])
        check(second.returncode == 0, f"{name}: second run {second.returncode} {second.stderr}")
        check(len(temporary) == 1 and all(os.path.exists(f) for f in temporary),
              f"{name}: the first run's file {temporary} was taken for a dead run's")
        err = let_go(first, flag)
        check(first.returncode == 0, f"{name}: first run {first.returncode} {err}")
        check(os.path.exists(os.path.join(folder, "first.bin")) and
              read(os.path.join(folder, "first.bin")) == read(os.path.join(folder, "second.bin")),
              f"{name}: the first run's data file is not whole")
        log = read(os.path.join(folder, "logs", "ravlune.log")).decode()
        check("a run that ended without finishing" not in log, f"{name}: a removal is logged")
        left = [f for f in os.listdir(folder) if ".ravlune-" in f]
        check(left == [], f"{name}: left {left}")


def check_inputs_replaced_while_converting(workdir):
    """An input whose name leads to another file by the time it is to be
    removed, or that no longer holds what was read (a second recording
    copied over it in place: same inode), was never converted: it stays, and
    the run says so; one that is gone is told as gone. The run is held where
    it moves the input aside to remove it (or, for a copy that sets the old
    times back, where it puts its data file in place, before the removal
    looks), and the other file takes the name, is copied over it, or the
    name goes there. On a file system without an exclusive rename and hard
    links (exFAT) the file that took the name is put back all the same."""
    rate = 250
    body = lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate)
    other_body = lambda r, k: samples([0]) if k == 3 else ramp(r + 7, k, rate)
    written = "its size or times changed during the run, not converted"
    rewritten = "its size or times changed since it was read, not converted"
    cases = [
        # input, what happens to it, the other input removed, words told,
        # the faults, where the run is held
        ("rec.edf", "replaced", "extra_info.json",
         "kept: rec.edf (another file took its name during the run, not converted).", {}, None),
        ("extra_info.json", "replaced", "rec.edf",
         "kept: extra_info.json (another file took its name during the run, not converted).",
         {}, None),
        ("rec.edf", "replaced", "extra_info.json",
         "kept: rec.edf (another file took its name during the run, not converted).",
         {"KIT_FAULT_EXFAT": "1"}, None),
        ("rec.edf", "copied over", "extra_info.json", f"kept: rec.edf ({written}).", {}, None),
        ("extra_info.json", "copied over", "rec.edf", f"kept: extra_info.json ({written}).",
         {}, None),
        ("rec.edf", "copied over, times kept", "extra_info.json",
         f"kept: rec.edf ({rewritten}).", {}, "data.bin"),
        ("rec.edf", "removed", "extra_info.json", "gone already: rec.edf.", {}, None),
        ("extra_info.json", "removed", "rec.edf", "gone already: extra_info.json.", {}, None),
    ]
    for index, (name, action, other, told, faults, hold) in enumerate(cases):
        what = f"{name} {action} while converting" + (" (exFAT)" if faults else "")
        folder = fresh(workdir, f"replaced-{index}")
        write_edf(os.path.join(folder, "rec.edf"), faros(rate), 3, body)
        # Another recording, and one of the very same size for the copies.
        write_edf(os.path.join(folder, "second.edf"), faros(rate), 5, body)
        write_edf(os.path.join(folder, "same-size.edf"), faros(rate), 3, other_body)
        replacement = read(os.path.join(folder, "second.edf"))
        if name == "extra_info.json":
            with open(os.path.join(folder, "extra_info.json"), "wb") as f:
                f.write(b'{"patient": {"name": "Ana"}}')
            replacement = b'{"patient": {"name": "Bea"}}'
        elif action.startswith("copied"):
            replacement = read(os.path.join(folder, "same-size.edf"))
        target = os.path.join(folder, name)
        check(len(replacement) == os.path.getsize(target) or not action.startswith("copied"),
              f"{what}: the copy is not of the same size")
        flag = os.path.join(folder, "held")
        child = held_at(folder, ["-e", "rec.edf"], (hold or name) + ":" + flag, **faults)
        check(os.path.exists(flag), f"{what}: the run never reached the removal")
        if action == "replaced":
            with open(os.path.join(folder, "incoming"), "wb") as f:
                f.write(replacement)
            os.rename(os.path.join(folder, "incoming"), target)
        elif action.startswith("copied"):
            before = os.stat(target)
            # As cp does: the same file truncated and written again.
            with open(target, "wb") as f:
                f.write(replacement)
            if action.endswith("times kept"):
                os.utime(target, ns=(before.st_atime_ns, before.st_mtime_ns))
        else:
            os.remove(target)
        err = let_go(child, flag)
        check(child.returncode == 0, f"{what}: exit {child.returncode} {err}")
        check(told in err, f"{what}: {err!r}")
        if action != "removed":
            check(os.path.exists(target) and read(target) == replacement,
                  f"{what}: the file that took the name was not kept as it is")
        else:
            check(not os.path.exists(target), f"{what}: {name} is back")
        check(not os.path.exists(os.path.join(folder, other)), f"{what}: {other} kept")
        check(len(records_of(read(os.path.join(folder, "data.bin")))) > 0,
              f"{what}: no data file")
        left = [f for f in os.listdir(folder) if "ravlune" in f]
        check(left == [], f"{what}: left {left}")


def check_two_runs_on_one_output(workdir):
    """A second run for an output that a first run holds (here while it
    removes its inputs) is refused at once and touches nothing: it would
    convert the older recording over the first run's data file and remove
    it."""
    rate = 250
    body = lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate)
    folder = fresh(workdir, "two-runs")
    drive = os.path.join(folder, "drive")
    write_edf(os.path.join(drive, "DATA", "2024_01", "old.edf"), faros(rate), 3, body)
    write_edf(os.path.join(drive, "DATA", "2024_02", "new.edf"), faros(rate), 5, body)
    old = read(os.path.join(drive, "DATA", "2024_01", "old.edf"))
    reference = fresh(workdir, "two-runs-reference")
    write_edf(os.path.join(reference, "new.edf"), faros(rate), 5, body)
    check(run(reference, ["-e", "new.edf"]).returncode == 0, "two runs: reference")
    newer = read(os.path.join(reference, "data.bin"))
    flag = os.path.join(folder, "held")
    first = held_at(folder, ["-d", drive], "new.edf:" + flag)
    check(os.path.exists(flag), "two runs: the first never reached its removal")
    written = read(os.path.join(folder, "data.bin"))
    before = sorted(os.listdir(folder))
    second = run(folder, ["-d", drive])
    check(second.returncode == NOT_CONVERTED, f"two runs: second run {second.returncode}")
    for words in ("Another ravlune run is converting into data.bin (it holds ",
                  ".data.bin.ravlune-lock); this run was refused and touched nothing"):
        check(words in second.stderr, f"two runs: {second.stderr!r}")
    check(read(os.path.join(folder, "data.bin")) == written, "two runs: data file changed")
    check(sorted(os.listdir(folder)) == before, "two runs: the folder changed")
    err = let_go(first, flag)
    check(first.returncode == 0, f"two runs: first run {first.returncode} {err}")
    check(read(os.path.join(folder, "data.bin")) == written, "two runs: data file changed")
    check(written == newer, "two runs: not the newer recording")
    check(read(os.path.join(drive, "DATA", "2024_01", "old.edf")) == old,
          "two runs: the older recording was touched")
    check(not os.path.exists(os.path.join(drive, "DATA", "2024_02")),
          "two runs: the converted recording stays")
    left = [f for f in os.listdir(folder) if "ravlune" in f]
    check(left == [], f"two runs: left {left}")


def check_sweep_beside_a_run(workdir):
    """A run that sweeps a stale lock file of another output (left by a run
    killed outright, a minute old) holds it while it removes it; a run that
    comes for that output meanwhile waits for the sweep, however long it
    holds the file, and is never refused for it. The sweeping run is held
    at the removal of the lock file for 3 s once the other run stands
    waiting there (it says so in the log after a second), then let go."""
    rate = 250
    body = lambda r, k: samples([0]) if k == 3 else ramp(r, k, rate)
    folder = fresh(workdir, "sweep-beside-a-run")
    for edf in ("first", "second"):
        write_edf(os.path.join(folder, edf + ".edf"), faros(rate), 3, body)
    stale = os.path.join(folder, ".other.bin.ravlune-lock")
    with open(stale, "w"):
        pass
    os.utime(stale, (time.time() - 120, time.time() - 120))
    flag = os.path.join(folder, "held")
    sweeper = held_at(folder, ["-e", "first.edf", "-k"], ".other.bin.ravlune-lock:" + flag)
    check(os.path.exists(flag), "sweep beside a run: the sweep never reached the lock file")
    started = time.monotonic()
    other = subprocess.Popen([RAVLUNE, "-e", "second.edf", "-o", "other.bin", "-k"], cwd=folder,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    log = os.path.join(folder, "logs", "ravlune.log")
    waiting = "is held by another run's sweep of stale lock files; this run waits for it."
    deadline = time.monotonic() + 60
    while other.poll() is None and time.monotonic() < deadline and \
            waiting not in read(log).decode(errors="replace"):
        time.sleep(0.01)
    while other.poll() is None and time.monotonic() < started + 3:
        time.sleep(0.01)
    check(other.poll() is None, "sweep beside a run: the other run did not wait for the sweep")
    err = let_go(sweeper, flag)
    check(sweeper.returncode == 0, f"sweep beside a run: the sweeping run {sweeper.returncode} {err}")
    _, other_err = other.communicate(timeout=60)
    check(other.returncode == 0, f"sweep beside a run: the other run {other.returncode} {other_err}")
    check(os.path.exists(os.path.join(folder, "other.bin")), "sweep beside a run: no other.bin")
    left = [f for f in os.listdir(folder) if "ravlune" in f]
    check(left == [], f"sweep beside a run: left {left}")


def main():
    global RAVLUNE, FAULTS
    RAVLUNE, workdir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    FAULTS = os.path.abspath(sys.argv[3])
    os.makedirs(workdir, exist_ok=True)
    check_edf_plus_d(workdir)
    check_record_count(workdir)
    check_start(workdir)
    check_header_years(workdir)
    check_drift(workdir)
    check_patient_values(workdir)
    check_labels(workdir)
    check_marker(workdir)
    check_directory(workdir)
    check_interrupts(workdir)
    check_abandoned_temporary(workdir)
    check_signal_while_removing(workdir)
    check_runs_with_and_without_locks(workdir)
    check_inputs_replaced_while_converting(workdir)
    check_two_runs_on_one_output(workdir)
    check_sweep_beside_a_run(workdir)
    return finish("ravlune keeps time, channels, events and earlier files")


if __name__ == "__main__":
    sys.exit(main())
