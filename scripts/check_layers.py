#!/usr/bin/env python3
"""Fails when a folder of the product includes a folder above it.

Every folder (and sub-folder) of the product is a unit with a level; a file
may include files of its own unit and of units on lower levels, never of a
unit on its own level or above. docs/architecture.md draws the same table.

  scripts/check_layers.py [ROOT]
"""
import re
import sys
from pathlib import Path

# (level, unit): lower levels know nothing of higher ones.
LAYERS = [
    (0, "quad/number"),     # the quad type, its operations, digits, log, decimal input
    (0, "quad/base"),       # worker pool, parallel fill, aligned arrays
    (1, "quad/kernels"),    # vector kernels per instruction set
    (1, "run/report"),      # units, failure exits, the format engine
    (2, "quad/linear"),     # pure inverters, accuracy checks, extended determinant
    (2, "run/utilities"),   # WSF, clock stamps, progress bar
    (2, "run/control"),     # control-file text to corrected inputs
    (2, "export/layout"),   # the binary file's layout and its reader
    (2, "export/analysis"), # matrix to export analysis
    (2, "problem/tables"),  # sample values, term table, powers
    (3, "run/state"),       # the run state
    (4, "problem"),         # ALLOCATOR, POWERSMATRIXGEN
    (4, "quad"),            # COMPUTECOE, INVERTR16
    (4, "export"),          # MATRIXEXPORTPREP, EXPORTBINARYDATA
    (5, "run"),             # the driver and READTAVRICKINI
    (6, "brenlow"),         # the companion tool
]
LEVEL = {unit: level for level, unit in LAYERS}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def unit_of(path):
    folder = str(Path(path).parent)
    return folder if folder in LEVEL else None


def main():
    root = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent)
    faults = []
    sources = [p for top in ("quad", "run", "problem", "export", "brenlow")
               for p in sorted((root / top).rglob("*")) if p.suffix in (".hpp", ".cpp", ".h")]
    for path in sources:
        rel = path.relative_to(root).as_posix()
        unit = unit_of(rel)
        if unit is None:
            faults.append(f"{rel}: its folder is no unit of the layer table (scripts/check_layers.py)")
            continue
        for included in INCLUDE.findall(path.read_text(errors="replace")):
            target = unit_of(included)
            if target is None:
                faults.append(f"{rel}: includes {included}, which lies in no unit of the layer table")
            elif target != unit and LEVEL[target] >= LEVEL[unit]:
                faults.append(f"{rel}: {unit} (level {LEVEL[unit]}) includes {included} "
                              f"of {target} (level {LEVEL[target]})")
    for fault in faults:
        print(fault)
    print(f"{len(sources)} files of {len(LAYERS)} units: "
          + ("the layers hold" if not faults else f"{len(faults)} includes break the layers"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
