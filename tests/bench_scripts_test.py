#!/usr/bin/env python3
"""Each benchmark script the documentation gives, run once as written on a
tiny input from a folder of its own: it must end with 0, print its table
and leave nothing in the temporary folder. A moved header or a renamed
option then fails here instead of in the hands of whoever measures next.

    bench_scripts_test.py SOURCE_DIR RAVLUNE MIREVO SIMULATOR_TOOL
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT, RAVLUNE, MIREVO, SIMULATOR = (os.path.abspath(a) for a in sys.argv[1:5])
PYTHON = "/usr/bin/python3"  # the one with SciPy and NumPy, as the documentation says

# (name, command, what the output must hold, as regular expressions)
CASES = [
    ("ravlune_bench",
     [f"{ROOT}/farosdrive/tests/ravlune/ravlune_bench.py", RAVLUNE, "--hours", "1", "--runs", "1"],
     [r"250 Hz  1 h: EDF .* MB/s wall", r"1000 Hz  1 h: EDF .* MB/s wall", r"1000 Hz peak RSS: 1 h +\d"]),
    ("ravlune_bench --compare",
     [f"{ROOT}/farosdrive/tests/ravlune/ravlune_bench.py", RAVLUNE, "--compare", RAVLUNE,
      "--hours", "1", "--runs", "1"],
     [r"250 Hz +1 h  compare .*: wall", r"1000 Hz +1 h  ravlune .*: wall"]),
    ("medir_cpu_monitor",
     [f"{ROOT}/mirevo/tests/support/medir_cpu_monitor.py", MIREVO, MIREVO, SIMULATOR,
      "--seconds", "0.5", "--rounds", "1", "--warmup", "1"],
     [r"(?m)^searching +\d+\.\d+ +\d+\.\d+", r"(?m)^silent +\d+\.\d+ +\d+\.\d+",
      r"(?m)^1kHz +\d+\.\d+ +\d+\.\d+"]),
    ("comparar_ini_bench",
     [f"{ROOT}/formkit/tests/settings/comparar_ini_bench.py", "HEAD", "--sections", "10", "--rounds", "1"],
     [r"(?m)^ +10 +\d+\.\d+ \| +\d+\.\d+ +\d+\.\d+ \| +\d+\.\d+ +\d+\.\d+$"]),
]

fallos = []
for name, command, expected in CASES:
    with tempfile.TemporaryDirectory(prefix="kit-bench-test-") as work:
        tmp, cwd, home, run = (os.path.join(work, d) for d in ("tmp", "cwd", "home", "run"))
        for d in (tmp, cwd, home, run):
            os.mkdir(d, 0o700)
        # No display: the monitor runs offscreen; its settings and Qt's
        # runtime folder go to folders of the test's.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(TMPDIR=tmp, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=run)
        try:
            done = subprocess.run([PYTHON] + command, cwd=cwd, env=env, capture_output=True, text=True,
                                  timeout=900)
        except subprocess.TimeoutExpired as e:
            fallos.append(f"{name}: still running after {e.timeout} s")
            continue
        missing = [e for e in expected if not re.search(e, done.stdout)]
        left = os.listdir(tmp)
        if done.returncode != 0 or missing or left:
            fallos.append(f"{name}: exit {done.returncode}, missing {missing}, left in TMPDIR {left}\n"
                          f"stdout: {done.stdout}\nstderr: {done.stderr}")

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
