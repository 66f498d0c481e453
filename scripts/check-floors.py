#!/usr/bin/env python3
"""Folders are floors: a folder includes only its own headers and those of the floors below.

Reads every `#include "..."` of the sources (tests, benchmarks and fuzzers left out), maps it
to the folder it names, and fails on an include that runs up a floor or sideways between two
folders of one floor, and on one that names no file of the tree (found only through an include
path, it would hide which folder it reaches). `--graph` prints which folder includes which
instead.
"""
import argparse
import os
import re
import sys

# Top to bottom. A folder may include a folder only of a floor further down this list.
FLOORS = [
    ["sendora/main", "tools/printer-sim", "tools/sample-driver", "tools/tessaly-cli", "tools/vpk"],
    ["sendora/dialogs", "sendora/console"],
    ["sendora/app"],
    ["sendora/job"],
    ["sendora/supervision", "sendora/system"],
    ["sendora/transfer"],
    ["sendora/signature"],
    ["sendora/package"],
    ["sendora/printers"],
    ["sendora/printfile"],
    ["sendora/common"],
    ["sendora/resources"],
    ["tessaly"],
    ["navrelio"],
    ["platform"],
]
SOURCE_ROOTS = ["sendora", "tessaly", "navrelio", "platform", "tools"]
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
# The headers the build makes from the dialogs' templates (sendora/resources/ui/NAME.ui).
GENERATED_UI = re.compile(r"^ui_(\w+)\.h$")


def folder_of(path):
    """The floor folder a repository-relative path belongs to, or None outside the floors."""
    parts = path.split("/")
    if parts[0] in ("sendora", "tools"):
        if len(parts) == 2:
            return "sendora/main" if parts[0] == "sendora" else None
        return parts[0] + "/" + parts[1]
    if parts[0] in ("tessaly", "navrelio", "platform"):
        return parts[0]
    return None


def resolve(root, source, name):
    """The repository-relative path an include names: beside the source first, then from the root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(source), name))
    if os.path.isfile(os.path.join(root, beside)):
        return beside
    return os.path.normpath(name)


def generated(root, name):
    match = GENERATED_UI.match(name)
    return match is not None and os.path.isfile(
        os.path.join(root, "sendora", "resources", "ui", match.group(1) + ".ui"))


def edges(root, unresolved):
    found = {}
    for top in SOURCE_ROOTS:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                source = os.path.relpath(os.path.join(dirpath, file), root)
                source_folder = folder_of(source)
                if source_folder is None:
                    continue
                with open(os.path.join(root, source), encoding="utf-8") as f:
                    text = f.read()
                for name in INCLUDE.findall(text):
                    path = resolve(root, source, name)
                    if not os.path.isfile(os.path.join(root, path)):
                        if not generated(root, name):
                            unresolved.append(f"{source}: {name}: names no file of the tree")
                        continue
                    target = folder_of(path)
                    if target is not None and target != source_folder:
                        found.setdefault((source_folder, target), []).append(f"{source}: {name}")
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--graph", action="store_true", help="print the folder graph")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    unresolved = []
    found = edges(root, unresolved)
    floor = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}

    if args.graph:
        graph = {}
        for source, target in found:
            graph.setdefault(source, set()).add(target)
        for source in sorted(graph, key=lambda f: (floor.get(f, -1), f)):
            targets = sorted(graph[source], key=lambda f: (floor.get(f, len(FLOORS)), f))
            print(f"{source} -> {', '.join(targets)}")
        return 0

    faults = list(unresolved)
    for (source, target), where in sorted(found.items()):
        if source not in floor or target not in floor:
            unknown = source if source not in floor else target
            faults.append(f"{unknown}: a folder with no floor (add it to FLOORS)")
        elif floor[target] <= floor[source]:
            for line in where:
                faults.append(f"{line}: {source} includes {target}, which is not below it")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
