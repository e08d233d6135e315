#!/usr/bin/env python3
"""Fails when a unit of a lower layer includes a header of a layer above it.

The layers, lowest first: platform, core, ui; everything else (the subsystems, the programs, the
plug-ins) stands above them. A quoted include is looked up by its file name among the headers of the
tree; a name found in no folder (Qt, generated headers) is left alone.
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
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()))
