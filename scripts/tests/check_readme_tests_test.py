#!/usr/bin/env python3
"""The README check run on small READMEs against a real build folder: a
command whose name or label selects nothing must fail, however the README
writes it, and one that selects a test must pass.

    check_readme_tests_test.py CHECK_README_TESTS_SCRIPT BUILD_DIR CTEST
"""
import os
import subprocess
import sys
import tempfile

SCRIPT, BUILD, CTEST = sys.argv[1:4]
# A test every build folder of the kit registers but the fuzz build.
REAL = "layers_include_direction"

# (case, README text, passes, a text the output must hold)
CASES = [
    ("fenced command", f"```sh\nctest --test-dir build -R {REAL}   # the layers\n```\n", True, "1 ctest"),
    ("span wrapped over a line", "run `ctest --test-dir build -R\nno_such_test_zz` alone\n", False,
     "no_such_test_zz: selects no test"),
    ("label after a continuation", f"```sh\nctest --test-dir build -R {REAL} \\\n  -L no_such_label_zz\n```\n",
     False, "no_such_label_zz: selects no test"),
    ("other folder, quoted name", f"`ctest --test-dir=build-asan -R '{REAL}$'`\n", True, "1 ctest"),
    ("name of the fuzz build left out", f"`ctest --test-dir build-fuzz -L fuzzzz` and `ctest -R {REAL}`\n",
     True, "not checked here"),
    ("placeholders only", "`ctest --test-dir build -R NAME` or `ctest -L <label>`\n", False,
     "no ctest command to check"),
    ("no command", "Run the tests with the test script.\n", False, "no ctest command to check"),
]

fallos = []
with tempfile.TemporaryDirectory(prefix="kit-readme-check-") as work:
    for case, text, passes, expected in CASES:
        readme = os.path.join(work, "README.md")
        with open(readme, "w", encoding="utf-8") as f:
            f.write(text)
        done = subprocess.run([sys.executable, SCRIPT, readme, BUILD, "--ctest", CTEST],
                              capture_output=True, text=True, timeout=300)
        if (done.returncode == 0) != passes or expected not in done.stdout:
            fallos.append(f"{case}: rc={done.returncode} stdout={done.stdout!r} stderr={done.stderr!r}")

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
