#!/usr/bin/env python3
"""The console programs' answer to a command line that does not match their
usage, run as a user would: one sentence and a line end on standard error,
the usage after it, nothing on standard output, exit code -1 (255), and the
sentence, alone, as the error line of logs/<program>.log in the working
folder. As an ordinary user in a folder they cannot write, where no log can
be opened, standard error is the same and nothing is created. A pipe at the
log's name (or anything else that is no regular file) holds none of them,
whether the command line is good or bad: each says so and ends as it does
without a log.

    console_command_lines_test.py RAVLUNE TESSMAR QUORVEL
"""
import os
import re
import stat
import shutil
import subprocess
import sys
import tempfile

PROGRAMS = dict(zip(("ravlune", "tessmar", "quorvel"), (os.path.abspath(a) for a in sys.argv[1:4])))
SENTENCE = re.compile(r"The command line does not match the usage below \((.+)\)\.")

# (program, arguments, a word docopt's complaint must name)
CASES = [
    ("ravlune", [], "did not match"),
    ("ravlune", ["--edf_file", "a.edf", "--directory", "drive"], "unexpected argument"),
    ("ravlune", ["--edf_file"], "--edf_file requires an argument"),
    ("ravlune", ["-e", "a.edf", "stray"], "stray"),
    ("tessmar", ["--duration", "3"], "did not match"),
    ("tessmar", ["--output_drive", "drive", "--bogus"], "--bogus"),
    ("quorvel", ["--battery", "--get_timezone"], "unexpected argument"),
    ("quorvel", ["--set_timezone"], "--set_timezone requires an argument"),
]


# A valid command line of each program, to be refused for want of a log.
VALID = {"ravlune": ["-e", "missing.edf"], "tessmar": ["-o", "missing-drive"],
         "quorvel": ["--battery"]}


def run(program, args, cwd, as_user=False, timeout=120):
    prefix = []
    if as_user:
        prefix = [shutil.which("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups", "--"]
    return subprocess.run(prefix + [PROGRAMS[program]] + args, cwd=cwd, capture_output=True,
                          text=True, timeout=timeout)


def entries(folder):
    found = []
    for top, dirs, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(top, n), folder) for n in dirs + files]
    return sorted(found)


faults = []
usages = {}
with tempfile.TemporaryDirectory(prefix="kit-command-lines-") as work:
    os.chmod(work, 0o755)
    for program in PROGRAMS:
        # docopt ends --help's text with a line of its own.
        usages[program] = run(program, ["--help"], work).stdout[:-1]
        if not usages[program].startswith(program + ".\n    Usage:\n"):
            faults.append(f"{program} --help: {usages[program]!r}")

    for number, (program, args, word) in enumerate(CASES):
        case = f"{program} {' '.join(args)}"
        cwd = os.path.join(work, f"case-{number}")
        os.mkdir(cwd)
        p = run(program, args, cwd)
        sentence, _, rest = p.stderr.partition("\n")
        shape = SENTENCE.fullmatch(sentence)
        if p.returncode != 255 or p.stdout or not shape or word not in shape.group(1):
            faults.append(f"{case}: exit {p.returncode}, stdout {p.stdout!r}, sentence {sentence!r}")
        if rest != usages[program]:
            faults.append(f"{case}: after the sentence {rest!r}, not the usage")
        if entries(cwd) != ["logs", f"logs/{program}.log"]:
            faults.append(f"{case}: the working folder holds {entries(cwd)}")
            continue
        with open(os.path.join(cwd, "logs", f"{program}.log")) as f:
            log = f.read().splitlines()
        if len(log) != 1 or not log[0].endswith("[error] " + sentence):
            faults.append(f"{case}: log {log}")

        # No log to be had: the same answer, and nothing written anywhere.
        locked = os.path.join(work, f"locked-{number}")
        os.mkdir(locked, 0o555)
        q = run(program, args, locked, as_user=True)
        if (q.returncode, q.stdout, q.stderr) != (255, "", p.stderr) or entries(locked):
            faults.append(f"{case} as an ordinary user: exit {q.returncode}, stdout {q.stdout!r}, "
                          f"stderr {q.stderr!r}, left {entries(locked)}")

    for program in PROGRAMS:
        for args in ([CASES[[c[0] for c in CASES].index(program)][1], VALID[program]]):
            case = f"{program} {' '.join(args)} with a pipe at the log"
            cwd = tempfile.mkdtemp(dir=work)
            os.mkdir(os.path.join(cwd, "logs"))
            log = os.path.join(cwd, "logs", f"{program}.log")
            os.mkfifo(log)
            try:
                p = run(program, args, cwd, timeout=30)
            except subprocess.TimeoutExpired:
                faults.append(f"{case}: still waiting after 30 s")
                continue
            told = f"{program}: could not open logs/{program}.log: it is a pipe or a socket, " \
                   "not a regular file\n"
            if p.returncode == 0 or told not in p.stderr or p.stdout:
                faults.append(f"{case}: exit {p.returncode}, stdout {p.stdout!r}, "
                              f"stderr {p.stderr!r}")
            if args != VALID[program] and (p.returncode != 255 or
                                           not SENTENCE.match(p.stderr.partition("\n")[0])):
                faults.append(f"{case}: not refused as a bad command line: {p.stderr!r}")
            if not stat.S_ISFIFO(os.lstat(log).st_mode) or entries(cwd) != ["logs",
                                                                            f"logs/{program}.log"]:
                faults.append(f"{case}: the working folder holds {entries(cwd)}")

for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
