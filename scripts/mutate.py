#!/usr/bin/env python3
"""One-off mutation pass: does the suite notice when the code is wrong?

Each mutant changes one place of one source file (an operator flipped, two
operands swapped, a constant nudged), is built in build-mutants/, and the
test programs that cover the file are run on it. A mutant the tests fail on
is killed; one they pass survives and is listed, for a person to judge
(some survivors are equivalent to the original, and no test can kill them).
The file is always put back as it was.

  scripts/mutate.py [--max N] [--seed S] [--only FILE] [--list]

Not part of CI: a pass takes about a minute per mutant on two cores.
"""
import argparse
import random
import re
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build-mutants"

# The files under test, and the test programs (with gtest filters) that cover them.
TARGETS = {
    "quad/number/quad.hpp": ["tests_quad"],
    "quad/number/quad_digits.cpp": ["tests_quad", "tests_run"],
    "quad/number/extended_digits.cpp": ["tests_quad", "tests_run"],
    "run/report/record_format_core.cpp": ["tests_run"],
    "run/report/numeric_edit.cpp": ["tests_run"],
    "run/report/format_parse.cpp": ["tests_run"],
}
# The slow bit-identity tables of the fast paths do not cover these files.
GTEST_FILTER = "-FastInverter*:FastKernels*:AccuracyCheckFast*"

# (name, pattern, replacement): each match of the pattern is one mutation site.
OPERATORS = [
    ("plus_to_minus", re.compile(r"(?<=[\w)\]]) \+ (?=[\w(])"), " - "),
    ("minus_to_plus", re.compile(r"(?<=[\w)\]]) - (?=[\w(])"), " + "),
    ("times_to_divide", re.compile(r"(?<=[\w)\]]) \* (?=[\w(])"), " / "),
    ("less_to_less_equal", re.compile(r" < (?!<)"), " <= "),
    ("less_equal_to_less", re.compile(r" <= "), " < "),
    ("greater_to_greater_equal", re.compile(r" > (?!>)"), " >= "),
    ("greater_equal_to_greater", re.compile(r" >= "), " > "),
    ("equal_to_not_equal", re.compile(r" == "), " != "),
    ("not_equal_to_equal", re.compile(r" != "), " == "),
    ("and_to_or", re.compile(r" && "), " || "),
    ("or_to_and", re.compile(r" \|\| "), " && "),
    ("integer_plus_one", re.compile(r"(?<![\w.])([1-9]\d?)(?![\w.'e])"), None),
    ("swap_sum_operands", re.compile(r"\((\w+(?:\.\w+)?) \+ (\w+(?:\.\w+)?)\)"), None),
]


def sites(path):
    """Every (line number, operator, new line) a file offers."""
    out = []
    for number, line in enumerate(path.read_text().splitlines(keepends=True)):
        code = line.split("//", 1)[0]
        if not code.strip() or code.lstrip().startswith("#") or '"' in code:
            continue
        for name, pattern, repl in OPERATORS:
            for m in pattern.finditer(code):
                if name == "integer_plus_one":
                    new = str(int(m.group(1)) + 1)
                elif name == "swap_sum_operands":
                    new = "(" + m.group(2) + " + " + m.group(1) + ")"
                else:
                    new = repl
                out.append((number, name, line[: m.start()] + new + line[m.end():]))
    return out


def run(cmd, timeout):
    try:
        return subprocess.run(cmd, cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return "timeout"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--max", type=int, default=40, help="mutants to try (sampled)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--only", help="one of the target files")
    ap.add_argument("--list", action="store_true", help="list the sites, build nothing")
    args = ap.parse_args()

    targets = {args.only: TARGETS[args.only]} if args.only else TARGETS
    candidates = [(f, s) for f in targets for s in sites(ROOT / f)]
    if args.list:
        for f, (n, name, new) in candidates:
            print(f"{f}:{n + 1} {name}: {new.strip()}")
        return 0
    random.Random(args.seed).shuffle(candidates)
    chosen = candidates[: args.max]

    subprocess.run(["cmake", "-S", ".", "-B", str(BUILD), "-DCMAKE_BUILD_TYPE=Release",
                    "-DBUILD_TESTING=ON"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    programs = sorted({p for f in targets for p in targets[f]})
    if run(["cmake", "--build", str(BUILD), "-j2", "--target", *programs], 1800) != 0:
        print("the unmutated tree does not build", file=sys.stderr)
        return 1

    print("| file:line | mutation | outcome |")
    print("|---|---|---|")
    survivors = 0
    for f, (number, name, new_line) in chosen:
        path = ROOT / f
        original = path.read_text()
        lines = original.splitlines(keepends=True)
        lines[number] = new_line
        started = time.time()
        try:
            path.write_text("".join(lines))
            built = run(["cmake", "--build", str(BUILD), "-j2", "--target", *targets[f]], 1200)
            if built != 0:
                outcome = "killed (does not build)"
            else:
                outcome = "survived"
                for p in targets[f]:
                    status = run([str(BUILD / "tests" / p), f"--gtest_filter={GTEST_FILTER}"], 180)
                    if status != 0:
                        outcome = f"killed by {p}" + (" (timeout)" if status == "timeout" else "")
                        break
        finally:
            path.write_text(original)
        survivors += outcome == "survived"
        print(f"| {f}:{number + 1} | {name}: `{new_line.strip()}` | {outcome} ({time.time() - started:.0f} s) |",
              flush=True)
    print(f"\n{len(chosen) - survivors} killed, {survivors} survived of {len(chosen)}")
    # Leave the build tree matching the sources again.
    run(["cmake", "--build", str(BUILD), "-j2", "--target", *programs], 1800)
    return 0


if __name__ == "__main__":
    sys.exit(main())
