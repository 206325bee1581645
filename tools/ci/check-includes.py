#!/usr/bin/env python3
"""Fails on an include that runs against the layering, and on folders that include each other.

Layers, lowest first: platform/foundation; the other platform layers (foundation and Qt only, never
one another); VeskConstants; VeskAPI; VeskMac. A layer may include only from itself and from layers
below it. Inside VeskAPI and VeskMac each folder is a subsystem: the folders' include graph must
have no circle.

    check-includes.py [--warn-circles] [ROOT]     ROOT defaults to the repository's top folder

--warn-circles prints folder circles without failing on them (layer faults still fail).
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
TOP_LAYERS = ["platform", "VeskConstants", "VeskAPI", "VeskMac"]
SUBSYSTEM_LAYERS = ("VeskAPI", "VeskMac")


def unit_of(path):
    """The layer unit of a repository path: ('platform', 'convex'), ('VeskAPI', None), or None."""
    parts = path.split("/")
    if parts[0] not in TOP_LAYERS:
        return None
    if parts[0] == "platform":
        return ("platform", parts[1]) if len(parts) > 2 else None
    return (parts[0], None)


def rank(unit):
    top, sub = unit
    if top == "platform":
        return 0 if sub == "foundation" else 1
    return TOP_LAYERS.index(top) + 1


def allowed(source, target):
    if source == target:
        return True
    if source[0] == "platform" and target[0] == "platform":
        return target[1] == "foundation"
    return rank(target) < rank(source)


def folder_of(path):
    """The subsystem folder of a VeskAPI or VeskMac path, or None for files at the layer's top."""
    parts = path.split("/")
    if parts[0] in SUBSYSTEM_LAYERS and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return None


def circles(graph):
    """Strongly connected components with more than one folder (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def main():
    args = sys.argv[1:]
    warn_circles = "--warn-circles" in args
    args = [a for a in args if a != "--warn-circles"]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), "../.."))
    problems = []
    warnings = []
    graph = {}
    witnesses = {}
    for top in TOP_LAYERS:
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                full = os.path.join(folder, name)
                path = os.path.relpath(full, root).replace(os.sep, "/")
                source = unit_of(path)
                if source is None:
                    continue
                with open(full, encoding="utf-8", errors="replace") as handle:
                    text = handle.read()
                for match in INCLUDE.finditer(text):
                    included = match.group(1)
                    line = text.count("\n", 0, match.start()) + 1
                    target = unit_of(included)
                    if target is not None and not allowed(source, target):
                        problems.append(f"{path}:{line}: includes {included}, which its layer may not use")
                    here, there = folder_of(path), folder_of(included)
                    if here and there and here != there:
                        graph.setdefault(here, set()).add(there)
                        witnesses.setdefault((here, there), f"{path}:{line}")
    for component in circles(graph):
        members = set(component)
        edges = sorted(
            f"{a} -> {b} ({witnesses[(a, b)]})" for a in component for b in graph.get(a, ()) if b in members
        )
        text = "folders include each other: " + ", ".join(component) + "\n    " + "\n    ".join(edges)
        (warnings if warn_circles else problems).append(text)
    for warning in warnings:
        print("warning: " + warning)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
