#!/usr/bin/env python3
"""Checks that the build itself refuses an include between the program's folders against their order.

Each folder of VeskMac is a library that sees the headers of the folders it links and no others.
For every pair of folders this preprocesses a one-line unit including a header of the second with
the very flags the build compiles a unit of the first with (compile_commands.json): it must go
through exactly when the first folder links the second, and otherwise fail on that include.

    check-folder-build.py BUILD_DIR

Exits 77 (skipped) when the build wrote no compile_commands.json.
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

SKIPPED = 77


def read_links(path):
    """{folder: [folders it links directly]}, lowest first, from the build's folder-links.txt."""
    links = {}
    with open(path, encoding="utf-8") as handle:
        for line in handle:
            if ":" in line:
                folder, linked = line.split(":", 1)
                links[folder.strip()] = linked.split()
    return links


def closure(links, folder):
    seen, todo = set(), [folder]
    while todo:
        here = todo.pop()
        if here not in seen:
            seen.add(here)
            todo.extend(links.get(here, ()))
    return seen


def target_of(folder):
    return "VeskMac" + folder[:1].upper() + folder[1:]


def units(entries, source_root, folder):
    """Compile commands of the folder library's own units: (entry, source path), sorted by path."""
    prefix = os.path.join(source_root, "VeskMac", folder) + os.sep
    marker = f"CMakeFiles/{target_of(folder)}.dir/"
    found = []
    for entry in entries:
        path = entry["file"]
        if path.startswith(prefix) and marker in entry.get("command", " ".join(entry.get("arguments", []))):
            found.append((entry, path))
    return sorted(found, key=lambda item: item[1])


def preprocess_command(entry, unit):
    """The entry's compiler and flags, turned to preprocessing `unit` into nothing."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
            continue
        if word in ("-o", "-c", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if word in ("-MD", "-MMD") or word == entry["file"]:
            continue
        kept.append(word)
    return kept + ["-E", "-o", os.devnull, unit]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip())
        return 2
    build = os.path.abspath(sys.argv[1])
    source_root = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
    database = os.path.join(build, "compile_commands.json")
    if not os.path.exists(database):
        print(f"skipped: {database} is missing (configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON)")
        return SKIPPED
    with open(database, encoding="utf-8") as handle:
        entries = json.load(handle)
    links = read_links(os.path.join(build, "VeskMac", "folder-links.txt"))

    flags, headers, problems = {}, {}, []
    for folder in links:
        own = units(entries, source_root, folder)
        if not own:
            problems.append(f"{folder}: the build compiles no unit of {target_of(folder)}")
            continue
        flags[folder] = own[0][0]
        # A header of the folder's library: one whose unit the library compiles.
        for _, path in own:
            header = os.path.splitext(path)[0] + ".h"
            if os.path.exists(header):
                headers[folder] = os.path.relpath(header, source_root).replace(os.sep, "/")
                break
        else:
            problems.append(f"{folder}: no unit of {target_of(folder)} has a header of its own")

    cases = [(a, b) for a in flags for b in headers]
    with tempfile.TemporaryDirectory() as scratch:

        def run(case):
            here, there = case
            unit = os.path.join(scratch, f"{here}-includes-{there}.cpp")
            with open(unit, "w", encoding="utf-8") as handle:
                handle.write(f'#include "{headers[there]}"\n')
            entry = flags[here]
            done = subprocess.run(
                preprocess_command(entry, unit), cwd=entry["directory"], capture_output=True, text=True
            )
            return case, done.returncode, done.stderr

        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(run, cases))

    for (here, there), status, errors in results:
        included = headers[there]
        if there in closure(links, here):
            if status != 0:
                problems.append(f"{here} links {there} but cannot include {included}:\n{errors}")
        elif status == 0:
            problems.append(f"{here} does not link {there}, yet its units can include {included}")
        elif f"{included}: No such file" not in errors and f"'{included}' file not found" not in errors:
            problems.append(f"{here} including {included} failed, but not on that include:\n{errors}")

    for problem in problems:
        print(problem)
    if not problems:
        print(f"folder includes: {len(results)} pairs follow the order {', '.join(links)}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
