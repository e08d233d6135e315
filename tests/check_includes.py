#!/usr/bin/env python3
"""Fails when a unit of a lower layer includes a header of a layer above it, or when units of the
core include each other in a circle.

The layers, lowest first: platform, core, ui; everything else (the subsystems, the programs, the
plug-ins) stands above them. A quoted include is looked up by its file name among the headers of the
tree; a name found in no folder (Qt, generated headers) is left alone. Within the core, a unit (its
header and its sources, by file stem) includes only units that lie below it: a circle ties jobs
together that should stand apart (the table contract, the plug-in loader and the file store).
Usage: check_includes.py <source folder>
"""
import pathlib
import re
import sys

LAYERS = ["platform", "core", "ui"]
SOURCES = {".h", ".hpp", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main(root: pathlib.Path) -> int:
    owners: dict[str, set[str]] = {}
    for top in root.iterdir():
        if not top.is_dir() or top.name.startswith((".", "build")) or top.name in ("tests", "bench"):
            continue
        for header in top.rglob("*.h"):
            owners.setdefault(header.name, set()).add(top.name)

    def rank(folder: str) -> int:
        return LAYERS.index(folder) if folder in LAYERS else len(LAYERS)

    faults = []
    for folder in LAYERS:
        for unit in sorted((root / folder).rglob("*")):
            if unit.suffix not in SOURCES:
                continue
            for name in INCLUDE.findall(unit.read_text(encoding="utf-8", errors="replace")):
                tops = owners.get(pathlib.PurePath(name).name, set())
                if folder in tops:
                    continue
                above = sorted(t for t in tops if rank(t) > rank(folder))
                if above and not any(rank(t) <= rank(folder) for t in tops):
                    faults.append(f"{unit.relative_to(root)}: \"{name}\" is a header of {', '.join(above)}")
    for fault in faults:
        print(fault)
    print(f"{len(faults)} upward includes in {', '.join(LAYERS)}")
    circles = unit_circles(root / "core")
    for circle in circles:
        print(f"core: units include each other in a circle: {' -> '.join(circle + circle[:1])}")
    return 1 if faults or circles else 0


def unit_circles(folder: pathlib.Path) -> list[list[str]]:
    """The circles among the units of `folder`, each once, as the units in include order."""
    files = [f for f in folder.rglob("*") if f.suffix in SOURCES]
    units = {f.stem for f in files}
    uses: dict[str, set[str]] = {u: set() for u in units}
    for f in files:
        for name in INCLUDE.findall(f.read_text(encoding="utf-8", errors="replace")):
            used = pathlib.PurePath(name).stem
            if used in units and used != f.stem:
                uses[f.stem].add(used)
    # Tarjan's strongly connected components; each component of more than one unit holds a circle.
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    circles = []

    def visit(unit: str) -> None:
        index[unit] = low[unit] = len(index)
        stack.append(unit)
        for used in sorted(uses[unit]):
            if used not in index:
                visit(used)
                low[unit] = min(low[unit], low[used])
            elif used in stack:
                low[unit] = min(low[unit], index[used])
        if low[unit] == index[unit]:
            component = []
            while True:
                member = stack.pop()
                component.append(member)
                if member == unit:
                    break
            if len(component) > 1:
                circles.append(one_circle(sorted(component), uses))

    for unit in sorted(units):
        if unit not in index:
            visit(unit)
    return circles


def one_circle(component: list[str], uses: dict[str, set[str]]) -> list[str]:
    """A shortest circle through the first unit of a component, found breadth first."""
    start = component[0]
    paths = {start: [start]}
    queue = [start]
    while queue:
        unit = queue.pop(0)
        for used in sorted(uses[unit] & set(component)):
            if used == start:
                return paths[unit]
            if used not in paths:
                paths[used] = paths[unit] + [used]
                queue.append(used)
    return component


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()))
