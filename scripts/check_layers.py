#!/usr/bin/env python3
"""Fails when a file of the kit includes a header from a layer above its own,
or a target links or depends on a target of a layer above its own.

    check_layers.py [SOURCE_ROOT] [--links FILE]

Every top-level folder holding C or C++ files is a layer; LAYERS names the
folders each one may include from (besides itself), and what those may use
it may use too. An include is looked up beside the including file first,
then as a path ending anywhere in the tree; it passes when a match lies in a
folder the file may use. A header found nowhere in the tree (Qt, the system,
libraries) is not the kit's and passes. A file in a folder LAYERS does not
know fails: a new folder takes its place in the table first. FILE, written by
the build (cmake/KitLayerLinks.cmake), holds one line per link: the folder of
the target, the folder of the target it uses, and the two names.
"""
import argparse
import os
import re
import sys

# Folder: the folders it may include from and link directly, lowest layers first.
LAYERS = {
    "common": [],
    "resample": [],
    "lexavo": ["common"],
    "formkit": ["lexavo", "common"],
    "components/db": ["common"],
    "components": ["formkit", "components/db", "common"],
    "mirevo": ["components", "formkit", "lexavo", "common"],
    "farosdrive": ["resample", "common"],
    "quorvel": ["common"],
}

SOURCE_SUFFIXES = (".h", ".hpp", ".hh", ".c", ".cc", ".cpp", ".cxx", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def layer_of(path):
    """The table's folder that holds path (the longest match), or None."""
    best = None
    for folder in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def usable(layer):
    """The layer itself and every folder below it, following the table."""
    seen, todo = set(), [layer]
    while todo:
        folder = todo.pop()
        if folder not in seen:
            seen.add(folder)
            todo.extend(LAYERS[folder])
    return seen


def source_files(root):
    for top, dirs, files in os.walk(root):
        rel_top = os.path.relpath(top, root)
        # Build trees and hidden folders hold no source of the kit.
        dirs[:] = sorted(d for d in dirs
                         if not d.startswith(".") and not (rel_top == "." and d.startswith("build")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_top, name))


def check(root):
    files = list(source_files(root))
    by_name = {}
    for path in files:
        by_name.setdefault(os.path.basename(path), []).append(path)

    faults = []
    for path in files:
        layer = layer_of(path)
        if layer is None:
            faults.append(f"{path}: lies in no folder of the layer table; add its folder to LAYERS")
            continue
        allowed = usable(layer)
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = match.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
                if os.path.isfile(os.path.join(root, beside)) and not beside.startswith(".."):
                    found = [beside]
                else:
                    wanted = os.path.normpath(included)
                    found = [p for p in by_name.get(os.path.basename(wanted), [])
                             if p == wanted or p.endswith("/" + wanted)]
                if not found:
                    continue
                if any(layer_of(p) in allowed for p in found):
                    continue
                faults.append(f"{path}:{number}: includes \"{included}\" ({', '.join(found)}); "
                              f"{layer} may use only {', '.join(sorted(allowed))}")
    return len(files), faults


def check_links(root, links_file):
    faults = []
    with open(links_file, encoding="utf-8") as f:
        for line in dict.fromkeys(f):  # a link named twice is one link
            if not line.strip():
                continue
            source, used, names = line.rstrip("\n").split("\t")
            source = os.path.relpath(source, root)
            used = os.path.relpath(used, root)
            layer, used_layer = layer_of(source), layer_of(used)
            if layer is None:
                faults.append(f"{source}: {names}: lies in no folder of the layer table; add its folder to LAYERS")
            elif used_layer not in usable(layer):
                faults.append(f"{source}: {names} ({used}); {layer} may use only {', '.join(sorted(usable(layer)))}")
    return faults


def main(argv):
    parser = argparse.ArgumentParser(
        prog="check_layers.py",
        description="Fails when an include or a link of the kit runs up the layers.")
    parser.add_argument("root", nargs="?", metavar="SOURCE_ROOT",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir),
                        help="the kit's source tree (default: the one holding this script)")
    parser.add_argument("--links", metavar="FILE",
                        help="the build's list of links (kit_layer_links.txt of a build folder)")
    args = parser.parse_args(argv[1:])
    # A tree that is not there would pass with no file checked.
    if not os.path.isdir(args.root):
        parser.error(f"{args.root}: not a folder")
    if args.links is not None and not os.path.isfile(args.links):
        parser.error(f"--links {args.links}: not a file")
    root = os.path.abspath(args.root)
    links_file = args.links
    count, faults = check(root)
    if links_file:
        faults += check_links(root, links_file)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) or link(s) against the layers", file=sys.stderr)
        return 1
    print(f"{count} files: every include within its layer or below"
          + ("; every link too" if links_file else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
