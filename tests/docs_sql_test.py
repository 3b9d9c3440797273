#!/usr/bin/env python3
"""The SQL blocks of the README and the pages under docs/ run in isql-fb as
a reader pastes them: each page's blocks, in order, on the standard input of
isql-fb against a new embedded database of that page. isql must report no
error, and every table, view, generator and trigger the blocks create must
be in the catalog afterwards (a trigger active), since isql goes on after a
statement it could not run.

    docs_sql_test.py PAGE... [--isql ISQL]

A PAGE is a Markdown file or a folder of them (read at any depth). Pages
with no SQL block among them all fail: then the extraction no longer matches
how the pages write their SQL.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SQL_BLOCK = re.compile(r"^[ \t]*```sql[ \t]*\n(.*?)^[ \t]*```[ \t]*$", re.S | re.M | re.I)
CREATED = re.compile(r"\bCREATE\s+(?:OR\s+ALTER\s+)?(TABLE|VIEW|GENERATOR|SEQUENCE|TRIGGER)\s+"
                     r"(\"[^\"]+\"|[A-Za-z][A-Za-z0-9_$]*)", re.I)
# What the catalog lists, one kind a line: "R:" tables and views, "G:"
# generators, "T:" active triggers.
CATALOG = """SET HEADING OFF;
SELECT 'R:' || TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;
SELECT 'G:' || TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;
SELECT 'T:' || TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS
  WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$TRIGGER_INACTIVE = 0;
"""
KIND = {"TABLE": "R", "VIEW": "R", "GENERATOR": "G", "SEQUENCE": "G", "TRIGGER": "T"}


def pages_of(paths):
    found = []
    for path in paths:
        if os.path.isdir(path):
            for top, dirs, files in os.walk(path):
                dirs.sort()
                found.extend(os.path.join(top, f) for f in sorted(files) if f.endswith(".md"))
        else:
            found.append(path)
    return found


def catalog_name(word):
    """The catalog's spelling of a name: quoted as it stands, else in capitals."""
    return word[1:-1] if word.startswith('"') else word.upper()


def isql(program, database, text, env):
    return subprocess.run([program, "-q", "-user", "SYSDBA", database], input=text, text=True,
                          capture_output=True, env=env, timeout=300)


def check_page(program, page, sql, work, env):
    """The faults of one page's SQL, pasted into a database of its own."""
    database = os.path.join(work, f"{os.path.basename(page)}.fdb")
    made = subprocess.run([program, "-q", "-b"], text=True, capture_output=True, env=env, timeout=300,
                          input=f"CREATE DATABASE '{database}' USER 'SYSDBA' DEFAULT CHARACTER SET UTF8;\n")
    if made.returncode != 0 or not os.path.isfile(database):
        return [f"{page}: no database could be made: {made.stdout}{made.stderr}".strip()]
    faults = []
    pasted = isql(program, database, sql, env)
    if pasted.returncode != 0 or pasted.stderr.strip():
        faults.append(f"{page}: isql failed as the SQL was pasted (rc={pasted.returncode}):\n"
                      f"{pasted.stdout}{pasted.stderr}".rstrip())
    listed = isql(program, database, CATALOG, env)
    present = {line.strip() for line in listed.stdout.splitlines()}
    for kind, name in CREATED.findall(sql):
        wanted = f"{KIND[kind.upper()]}:{catalog_name(name)}"
        if wanted not in present:
            faults.append(f"{page}: {kind.upper()} {catalog_name(name)} is not in the database"
                          f"{' (or not active)' if kind.upper() == 'TRIGGER' else ''} after the paste")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(prog="docs_sql_test.py",
                                     description="Pastes each page's SQL blocks into isql-fb.")
    parser.add_argument("pages", metavar="PAGE", nargs="+")
    parser.add_argument("--isql", default="isql-fb", help="the isql to run (default: isql-fb on PATH)")
    args = parser.parse_args(argv[1:])
    program = shutil.which(args.isql)
    if program is None:
        print(f"{args.isql}: not found (scripts/setup installs it, package firebird3.0-utils)")
        return 1
    faults, pasted = [], 0
    with tempfile.TemporaryDirectory(prefix="kit-docs-sql-") as work:
        lock = os.path.join(work, "lock")
        os.mkdir(lock)
        # The embedded engine keeps its lock files in a folder of this run.
        env = dict(os.environ, FIREBIRD_LOCK=lock)
        for page in pages_of(args.pages):
            with open(page, encoding="utf-8") as f:
                blocks = SQL_BLOCK.findall(f.read())
            if blocks:
                pasted += 1
                faults += check_page(program, page, "".join(blocks), work, env)
    if pasted == 0:
        faults.append(f"{', '.join(args.pages)}: no SQL block to paste")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"the SQL of {pasted} page(s) runs in {args.isql} as pasted")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
