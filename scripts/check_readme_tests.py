#!/usr/bin/env python3
"""Fails when a ctest command the documentation gives selects no test in a
build folder: ctest prints "No tests were found!!!" and still ends with 0,
so a renamed test would leave a page pointing at nothing unnoticed. Fails
too when a ctest command of a fenced block runs in a build folder that
neither the lines above it in that block build nor the README's stated
prerequisite (--built, given once per folder): a reader pastes a block as
a whole.

    check_readme_tests.py PAGE... BUILD_DIR [--ctest CTEST] [--built DIR]...

A PAGE is a Markdown file, or a folder whose *.md files (at any depth) are
all read. Every ctest command of every page is checked: a line of a fenced code block (with its
backslash continuations) or an inline code span (which may wrap over lines)
whose command is ctest. Its options are asked of BUILD_DIR with -N, in place
of the folder its --test-dir names, so the same README passes in the plain
and the sanitizer build. Left out: a command for the fuzz build (a
--test-dir ending in "fuzz", whose tests only that build registers) and a
placeholder in capitals or angle brackets (-R NAME, -L <label>). Pages
with no command left to check among them all fail too: then the extraction
no longer matches how the pages write their commands. GoogleTest cases are listed
once their program is built, so the check needs every target built (as
scripts/test does).
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^[ \t]*(```|~~~)[^\n]*\n(.*?)^[ \t]*\1[ \t]*$", re.S | re.M)
SPAN = re.compile(r"`([^`]+)`")
# Options whose value selects tests by name or label.
SELECTORS = ("-R", "--tests-regex", "-E", "--exclude-regex", "-L", "--label-regex",
             "-LE", "--label-exclude")
PLACEHOLDER = re.compile(r"^(?:[A-Z][A-Z_]*|<[^>]*>)$")
TOTAL = re.compile(r"^Total Tests: (\d+)$", re.M)


def commands(text):
    """A page's shell commands: fenced lines first, then inline spans of
    the text around the fences."""
    found = []
    for block in FENCE.finditer(text):
        for line in block.group(2).replace("\\\n", " ").splitlines():
            found.append(line)
    for span in SPAN.finditer(FENCE.sub("", text)):
        found.append(" ".join(span.group(1).split()))
    return found


def ctest_arguments(command):
    """The arguments after ctest in a command, or None when it is not one."""
    try:
        words = shlex.split(command, comments=True)
    except ValueError:
        return None
    for at, word in enumerate(words):
        if os.path.basename(word) == "ctest":
            return words[at + 1:]
    return None


def simple_commands(line):
    """The simple commands of a shell line (split at ;, &&, || and |), each
    as its words without the variable assignments before the program."""
    lexer = shlex.shlex(line, posix=True, punctuation_chars=True)
    lexer.whitespace_split = True
    try:
        words = list(lexer)
    except ValueError:
        return []
    found, current = [], []
    for word in words + [";"]:
        if word and set(word) <= set(";&|()"):
            while current and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", current[0]):
                current.pop(0)
            if current:
                found.append(current)
            current = []
        else:
            current.append(word)
    return found


def unbuilt_folders(text, built):
    """Faults of the fenced blocks whose ctest runs in a folder that neither
    the lines above it in the block nor the prerequisite (built) build.
    Folders are taken relative to the top of the clone, where every block
    starts; a cd moves the block's own folder."""
    faults = []
    for block in FENCE.finditer(text):
        ready, here = {os.path.normpath(b) for b in built}, "."
        for line in block.group(2).replace("\\\n", " ").splitlines():
            for words in simple_commands(line):
                program, args = words[0], words[1:]
                if program == "cd" and args:
                    here = os.path.normpath(os.path.join(here, args[0]))
                elif program.endswith("scripts/build") and args and not args[0].startswith("-"):
                    ready.add(os.path.normpath(os.path.join(here, args[0])))
                elif program == "cmake" and value_of(args, ("--build",)):
                    ready.add(os.path.normpath(os.path.join(here, value_of(args, ("--build",))[0])))
                elif program.endswith("scripts/test"):
                    top = os.path.dirname(os.path.dirname(os.path.join(here, program)))
                    ready.update(os.path.normpath(os.path.join(top, b))
                                 for b in ("build", "build-asan", "build-fuzz"))
                elif os.path.basename(program) == "ctest":
                    folder = os.path.normpath(os.path.join(here, (value_of(args, ("--test-dir",))
                                                                  or ["."])[-1]))
                    if folder not in ready:
                        faults.append(f"{' '.join(line.split())}: runs in {folder}, which no line"
                                      " above it in its block builds")
    return faults


def value_of(args, names):
    """Values of the options in names, given as "-R X" or "--tests-regex=X"."""
    values = []
    for at, arg in enumerate(args):
        name, equals, value = arg.partition("=")
        if arg in names and at + 1 < len(args):
            values.append(args[at + 1])
        elif equals and name in names and name.startswith("--"):
            values.append(value)
    return values


def without_test_dir(args):
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg == "--test-dir":
            skip = True
        elif not arg.startswith("--test-dir="):
            kept.append(arg)
    return kept


def mirror_test_files(build_dir, into):
    """Copies the build's test lists (CTestTestfile.cmake, whose subfolders
    are relative and everything else absolute) into a folder of their own:
    ctest writes its log even for -N, and that log belongs to the run this
    check may be part of."""
    for top, _, files in os.walk(build_dir):
        if "CTestTestfile.cmake" in files:
            target = os.path.join(into, os.path.relpath(top, build_dir))
            os.makedirs(target, exist_ok=True)
            shutil.copy(os.path.join(top, "CTestTestfile.cmake"), target)


def check_in(page_text, build_dir, ctest, built=()):
    """(faults, number of commands checked, notes) of one page."""
    faults, notes, checked = unbuilt_folders(page_text, built), [], 0
    for command in commands(page_text):
        args = ctest_arguments(command)
        if args is None:
            continue
        test_dirs = value_of(args, ("--test-dir",))
        if any(d.rstrip("/").endswith("fuzz") for d in test_dirs):
            notes.append(f"not checked here (the fuzz build's tests): {command}")
            continue
        if any(PLACEHOLDER.match(v) for v in value_of(args, SELECTORS)):
            notes.append(f"not checked (a placeholder): {command}")
            continue
        checked += 1
        listing = subprocess.run([ctest, "--test-dir", build_dir, "-N"] + without_test_dir(args),
                                 capture_output=True, text=True)
        total = TOTAL.search(listing.stdout)
        if listing.returncode != 0 or total is None:
            faults.append(f"{command}: ctest could not list it: {listing.stdout}{listing.stderr}".strip())
        elif int(total.group(1)) == 0:
            faults.append(f"{command}: selects no test")
    return faults, checked, notes


def pages_of(paths):
    """(the Markdown files named and those under the folders named, in a
    stable order; the first path that is neither, or None)."""
    found = []
    for path in paths:
        if os.path.isfile(path):
            found.append(path)
        elif os.path.isdir(path):
            for top, dirs, files in os.walk(path):
                dirs.sort()
                found.extend(os.path.join(top, f) for f in sorted(files) if f.endswith(".md"))
        else:
            return None, path
    return found, None


def main(argv):
    parser = argparse.ArgumentParser(
        prog="check_readme_tests.py",
        description="Fails when a ctest command of the README or another page selects no test"
                    " of a build folder.")
    parser.add_argument("pages", metavar="PAGE", nargs="+",
                        help="a Markdown file, or a folder of them (README.md, docs)")
    parser.add_argument("build_dir", metavar="BUILD_DIR", help="a configured build folder")
    parser.add_argument("--ctest", default="ctest", help="the ctest to ask (default: ctest on PATH)")
    parser.add_argument("--built", metavar="DIR", action="append", default=[],
                        help="a build folder the README asks to build before any test command"
                             " (relative to the top of the clone; repeatable)")
    args = parser.parse_args(argv[1:])
    pages, missing = pages_of(args.pages)
    if missing is not None:
        parser.error(f"{missing}: neither a file nor a folder")
    if not os.path.isfile(os.path.join(args.build_dir, "CTestTestfile.cmake")):
        parser.error(f"{args.build_dir}: not a configured build folder")
    faults, notes, checked = [], [], 0
    with tempfile.TemporaryDirectory(prefix="kit-readme-tests-") as listing_dir:
        mirror_test_files(args.build_dir, listing_dir)
        for page in pages:
            with open(page, encoding="utf-8") as f:
                text = f.read()
            page_faults, page_checked, page_notes = check_in(text, listing_dir, args.ctest, args.built)
            checked += page_checked
            notes += [f"{page}: {n}" for n in page_notes]
            faults += [f"{page}: {f}" for f in page_faults]
    if checked == 0:
        faults.append(f"{', '.join(args.pages)}: no ctest command to check")
    for note in notes:
        print(note)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) in the pages' ctest commands (a GoogleTest program"
              " registers its cases only once it is built: build every target first)",
              file=sys.stderr)
        return 1
    print(f"{checked} ctest command(s) of {len(pages)} page(s): each selects a test")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
