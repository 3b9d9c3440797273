#!/usr/bin/env python3
"""The documentation check run on small pages against a real build folder:
a command whose name or label selects nothing must fail, however the page
writes it and wherever the page lies under docs/, and one that selects a
test must pass; a block whose ctest runs in a folder that the lines above
it do not build must fail.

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
    # A block is pasted as a whole: its ctest runs in a folder that the lines
    # above it build, or the README's prerequisite (build, as the kit's own
    # check is told).
    ("sanitizer folder after the plain build only",
     f"```sh\nscripts/build build\nctest --test-dir build-asan -R {REAL}\n```\n", False,
     "runs in build-asan, which no line above it in its block builds"),
    ("folder built below, not above",
     f"```sh\nctest --test-dir=build-asan/ -R {REAL}\nscripts/build build-asan -DX=1\n```\n", False,
     "runs in build-asan, which no line"),
    ("folder built in another block",
     f"```sh\nscripts/build build-asan\n```\n\n```sh\nctest --test-dir build-asan -R {REAL}\n```\n",
     False, "runs in build-asan, which no line"),
    ("no folder: the top of the clone",
     f"```sh\nscripts/build build\nASAN_OPTIONS=x ctest -R {REAL}\n```\n", False,
     "runs in ., which no line"),
    ("folder built above, with variables and options",
     f"```sh\nKIT_JOBS=2 scripts/build build-asan -DKIT_SANITIZE=ON\n"
     f"ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-asan -R {REAL}\n```\n", True, "1 ctest"),
    ("the prerequisite's folder", f"```sh\nctest --test-dir ./build/ -R {REAL}\n```\n", True, "1 ctest"),
    ("the test script builds all three",
     f"```sh\nscripts/test\nctest --test-dir build-asan -R {REAL}\n```\n", True, "1 ctest"),
    ("cmake --build, then cd into it",
     f"```sh\ncmake -S . -B out && cmake --build out\ncd out && ctest -R {REAL}\n```\n", True, "1 ctest"),
    ("a worktree beside the clone",
     f"```sh\n../before/scripts/build ../before/build\nctest --test-dir ../before/build -R {REAL}\n"
     f"ctest --test-dir ../before/build-asan -R {REAL}\n```\n", False, "runs in ../before/build-asan"),
]

# (case, {page: text} with the README and a docs/ folder, passes, a text the
# output must hold): the pages are read together, each fault names its page.
PAGE_CASES = [
    ("commands only under docs", {"README.md": "See the docs.\n",
                                  "docs/tests.md": f"`ctest --test-dir build -R {REAL}`\n"},
     True, "1 ctest command(s) of 2 page(s)"),
    ("a page deeper in docs selects nothing",
     {"README.md": f"`ctest -R {REAL}`\n", "docs/dev/bench.md": "`ctest -R no_such_bench_zz`\n"},
     False, "bench.md: ctest -R no_such_bench_zz: selects no test"),
    ("pages with no command at all", {"README.md": "Nothing.\n", "docs/a.md": "Nor here.\n"},
     False, "no ctest command to check"),
]

fallos = []


def run_check(pages):
    return subprocess.run([sys.executable, SCRIPT, *pages, BUILD, "--ctest", CTEST, "--built", "build"],
                          capture_output=True, text=True, timeout=300)


with tempfile.TemporaryDirectory(prefix="kit-readme-check-") as work:
    for case, text, passes, expected in CASES:
        readme = os.path.join(work, "README.md")
        with open(readme, "w", encoding="utf-8") as f:
            f.write(text)
        done = run_check([readme])
        if (done.returncode == 0) != passes or expected not in done.stdout:
            fallos.append(f"{case}: rc={done.returncode} stdout={done.stdout!r} stderr={done.stderr!r}")

for case, pages, passes, expected in PAGE_CASES:
    with tempfile.TemporaryDirectory(prefix="kit-readme-check-") as work:
        for name, text in pages.items():
            os.makedirs(os.path.dirname(os.path.join(work, name)), exist_ok=True)
            with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                f.write(text)
        os.makedirs(os.path.join(work, "docs"), exist_ok=True)
        done = run_check([os.path.join(work, "README.md"), os.path.join(work, "docs")])
        if (done.returncode == 0) != passes or expected not in done.stdout:
            fallos.append(f"{case}: rc={done.returncode} stdout={done.stdout!r} stderr={done.stderr!r}")

for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
