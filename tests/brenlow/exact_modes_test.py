"""Checks brenlow's exact modes against Python's own exact arithmetic.

--exact: every scaled Coe and Pow entry must be the quad nearest the exact
value (hi the nearest binary64, lo the nearest binary64 to the rest), the
exact class must hold the exact integers, and beside the program's recorded
files the head, X and term table must agree and Coe lie within the program's
error. --fit: a known polynomial is recovered to all 32 digits with every
other coefficient exactly zero; values files with faults are refused.

Usage: exact_modes_test.py MODES_DRIVER GOLDEN_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
from decimal import Decimal, ROUND_HALF_UP, getcontext
from fractions import Fraction

brenlow, golden = sys.argv[1], sys.argv[2]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


# --- the file, read independently of the code under test -------------------

def read_file(path):
    data = open(path, "rb").read()
    i32 = lambda o: struct.unpack_from("<i", data, o)[0]
    q = lambda o: struct.unpack_from("<dd", data, o)
    h = {"nVT": i32(0), "nOrdMax": i32(4), "nCT": i32(8), "nOrd": [i32(12 + 4 * v) for v in range(10)],
         "iPolyClass": i32(52), "iCoeDigits": i32(56), "iCoeDeciPl": i32(60), "CoeDiv": q(64),
         "CoeMaxScaled": q(80), "iPowDigits": i32(96), "iPowDeciPl": i32(100), "PowDiv": q(104),
         "PowMaxScaled": q(120)}
    V, K, N = h["nVT"], h["nOrdMax"] + 1, h["nCT"]
    off = 136
    X = data[off:off + 16 * K * V]
    off += 16 * K * V
    terms = [[i32(off + 4 * (v + V * c)) for v in range(V)] for c in range(N)]
    table = data[off:off + 4 * V * N]
    off += 4 * V * N
    coe_off, pow_off = off, off + 16 * N * N
    assert len(data) == pow_off + 16 * N * N, path + ": wrong size"
    entry = lambda base, i, j: struct.unpack_from("<dd", data, base + 16 * (i + N * j))
    return h, X, table, terms, (lambda i, j: entry(coe_off, i, j)), (lambda i, j: entry(pow_off, i, j))


# --- exact one-variable matrices: Gauss-Jordan on the Vandermonde matrix ----

def node(m, s):
    return Fraction(0) if m == 0 else Fraction(2 * s - m, m)


def powers(m):
    k = m + 1
    return [[node(m, s) ** p for p in range(k)] for s in range(k)]  # [s][p], 0^0 = 1


def inverse(a):
    k = len(a)
    a = [row[:] + [Fraction(int(r == c)) for c in range(k)] for r, row in enumerate(a)]
    for c in range(k):
        p = next(r for r in range(c, k) if a[r][c] != 0)
        a[c], a[p] = a[p], a[c]
        pivot = a[c][c]
        a[c] = [x / pivot for x in a[c]]
        for r in range(k):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [row[k:] for row in a]  # [p][s]


def nearest_quad(x):
    hi = float(x)  # int / int in Python is correctly rounded
    return hi, float(x - Fraction(hi))


def quad_value(q):
    return Fraction(q[0]) + Fraction(q[1])


def check_exact_file(path, label):
    h, _, _, terms, coe, pow_ = read_file(path)
    V, N = h["nVT"], h["nCT"]
    orders = h["nOrd"][:V]
    pw = [powers(m) for m in orders]
    inv = [inverse(p) for p in pw]
    coe_div, pow_div = quad_value(h["CoeDiv"]), quad_value(h["PowDiv"])
    wrong = 0
    for j in range(N):
        for i in range(N):
            c, p = coe_div, pow_div
            for v in range(V):
                c *= inv[v][terms[i][v]][terms[j][v]]  # Coe(term i, point j)
                p *= pw[v][terms[i][v]][terms[j][v]]   # Pow(point i, term j)
            for name, exact, got in (("Coe", c, coe(i, j)), ("Pow", p, pow_(i, j))):
                want = nearest_quad(exact)
                if got != want:
                    wrong += 1
                    if wrong <= 3:
                        fail("%s: %s(%d,%d) is %r, the nearest quad of %s is %r" % (label, name, i + 1, j + 1, got, exact, want))
                if h["iPolyClass"] == 1 and (exact.denominator != 1 or quad_value(got) != exact):
                    fail("%s: exact class %s(%d,%d) is %r, not the integer %s" % (label, name, i + 1, j + 1, got, exact))
    print("%s: %d terms, %d entries checked, %d wrong" % (label, N, 2 * N * N, wrong))
    return h


def run(args, cwd):
    return subprocess.run([brenlow] + args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)


tmp = tempfile.mkdtemp()

# --- --exact on control files of every kind ---------------------------------
cases = {
    "exact class, orders 2 and 4": "1 2\n2 2,4\n3 1\n0\n",
    "exact class, order 6 (inexact nodes)": "1 1\n2 6\n0\n",
    "exact class, orders 8 and 2": "1 2\n2 8,2\n0\n",
    "exact class with order-0 variables (first line empty)": "\n",
    "exact class, orders 4, 0, 0": "1 1\n2 4\n1 3\n0\n",
    "unscaled class asked for, orders 2 and 6": "1 2\n2 2,6\n3 2\n0\n",
    "unscaled, order 10": "1 1\n2 10\n0\n",
    "unscaled, orders 20 and 0": "1 1\n2 20\n1 2\n0\n",
    "unscaled, orders 20 and 20": "1 2\n2 20,20\n0\n",
}
files = {}
for n, (label, text) in enumerate(cases.items()):
    ini = os.path.join(tmp, "case%d.ini" % n)
    out = os.path.join(tmp, "case%d.bin" % n)
    open(ini, "w").write(text)
    r = run(["--exact", ini, out], tmp)
    if r.returncode != 0:
        fail("%s: exit %d, %s" % (label, r.returncode, r.stderr))
        continue
    files[label] = out
    check_exact_file(out, label)

# A control file the program's reader refuses ends the run as the program's
# own run ends: exit status 255, a message on standard error, no file.
bad_ini = os.path.join(tmp, "bad.ini")
open(bad_ini, "w").write("1 2\n! not a code\n0\n")
r = run(["--exact", bad_ini, os.path.join(tmp, "bad.bin")], tmp)
if r.returncode != 255 or not r.stderr or os.path.exists(os.path.join(tmp, "bad.bin")):
    fail("--exact on a faulty control file: exit %d, stderr %r" % (r.returncode, r.stderr))

# The same problem from a coefficients file: the head gives it, the output is the same.
src = os.path.join(golden, "first_line_empty", "PCoesE42200.bin")
again = os.path.join(tmp, "from_file.bin")
r = run(["--exact", src, again], tmp)
if r.returncode != 0:
    fail("--exact from a coefficients file: exit %d, %s" % (r.returncode, r.stderr))
elif open(again, "rb").read() != open(files["exact class with order-0 variables (first line empty)"], "rb").read():
    fail("--exact from the coefficients file differs from --exact from its control file")

# --- beside the program's own recorded files ---------------------------------
for folder in sorted(os.listdir(golden)):
    if not os.path.isdir(os.path.join(golden, folder)):
        continue
    bins = [f for f in os.listdir(os.path.join(golden, folder)) if f.endswith(".bin")]
    if not bins:
        continue
    prog = os.path.join(golden, folder, bins[0])
    ours = os.path.join(tmp, folder + ".bin")
    r = run(["--exact", os.path.join(golden, folder, "Tavrick.ini"), ours], tmp)
    if r.returncode != 0:
        fail("%s: exit %d, %s" % (folder, r.returncode, r.stderr))
        continue
    h1, x1, t1, _, coe1, _ = read_file(prog)
    h2, x2, t2, _, coe2, _ = read_file(ours)
    N = h1["nCT"]
    for key in ("nVT", "nOrdMax", "nCT", "nOrd", "iPolyClass", "iCoeDigits", "iCoeDeciPl", "iPowDigits",
                "iPowDeciPl", "CoeDiv", "PowDiv"):
        if h1[key] == h2[key]:
            continue
        if key == "iCoeDeciPl":
            # Legitimate only when the program's smallest magnitude from 1e-20 up
            # is the residue of an exact zero, which --exact holds as 0.
            _, i, j = min((abs(coe1(i, j)[0]), i, j) for i in range(N) for j in range(N) if abs(coe1(i, j)[0]) >= 1e-20)
            if coe2(i, j) == (0.0, 0.0):
                print("%s: iCoeDeciPl %d in the program's file, %d in --exact's: the program's smallest magnitude "
                      "%g at (%d,%d) is the residue of an exact zero" % (folder, h1[key], h2[key], coe1(i, j)[0], i + 1, j + 1))
                continue
        fail("%s: head item %s is %r in the program's file, %r in --exact's" % (folder, key, h1[key], h2[key]))
    if x1 != x2:
        fail("%s: X differs from the program's file" % folder)
    if t1 != t2:
        fail("%s: the term table differs from the program's file" % folder)
    biggest = max(abs(coe2(i, j)[0]) for i in range(N) for j in range(N))
    worst = max(abs(quad_value(coe1(i, j)) - quad_value(coe2(i, j))) for i in range(N) for j in range(N))
    # The recorded runs' normwise errors stay below 1e-18 of the largest entry.
    if worst > Fraction(biggest) * Fraction(1, 10 ** 18):
        fail("%s: Coe differs from the program's by %g, largest entry %g" % (folder, float(worst), biggest))
    check_exact_file(ours, folder)

# --- --fit -------------------------------------------------------------------
# 1 + 2x + 3xy^2 - x^20 y^20 / 7 on orders 20, 20, values given exactly as p/q.
fit_bin = files["unscaled, orders 20 and 20"]
h, _, _, terms, _, _ = read_file(fit_bin)
truth = {(0, 0): Fraction(1), (1, 0): Fraction(2), (1, 2): Fraction(3), (20, 20): Fraction(-1, 7)}


def value_at(point):
    x, y = node(20, point[0]), node(20, point[1])
    return sum(c * x ** a * y ** b for (a, b), c in truth.items())


def text32(x):
    """x rounded once to 32 significant digits, half away from zero, trailing zeros dropped."""
    if x == 0:
        return "0"
    getcontext().prec = 200
    d = Decimal(x.numerator) / Decimal(x.denominator)
    e = d.adjusted()
    r = d.quantize(Decimal(1).scaleb(e - 31), rounding=ROUND_HALF_UP)
    s = format(r, "f")
    if "." in s:
        s = s.rstrip("0").rstrip(".")
    return s


values = os.path.join(tmp, "values.csv")
with open(values, "w") as f:
    f.write("value\n")
    for t in terms:
        v = value_at(t)
        f.write("%d/%d\n" % (v.numerator, v.denominator))
r = run(["--fit", fit_bin, values], tmp)
if r.returncode != 0:
    fail("--fit: exit %d, %s" % (r.returncode, r.stderr))
else:
    lines = r.stdout.splitlines()
    if lines[0] != "power_x1,power_x2,coefficient":
        fail("--fit header is %r" % lines[0])
    rows = [l.split(",") for l in lines[1:]]
    if len(rows) != len(terms):
        fail("--fit wrote %d rows for %d terms" % (len(rows), len(terms)))
    for t, row in zip(terms, rows):
        want = text32(truth.get(tuple(t), Fraction(0)))
        if [int(row[0]), int(row[1])] != t or row[2] != want:
            fail("--fit row %r, expected powers %r and %s" % (row, t, want))
    if rows and [r_ for r_ in rows if tuple(map(int, r_[:2])) == (20, 20)][0][2] != "-0.14285714285714285714285714285714":
        fail("--fit does not give -1/7 to 32 digits")

# The same values as decimals of any length, read exactly: a decimal polynomial.
dec_truth = {(0, 0): Fraction("0.125"), (2, 1): Fraction("-1.5e-3"), (20, 19): Fraction("12345678901234567890.0625")}
out_csv = os.path.join(tmp, "fit_out.csv")
with open(values, "w") as f:
    for t in terms:
        x, y = node(20, t[0]), node(20, t[1])
        v = sum(c * x ** a * y ** b for (a, b), c in dec_truth.items())
        # Exact decimal: the denominator is 2^a 5^b, so a finite expansion exists.
        getcontext().prec = 400
        f.write(str(Decimal(v.numerator) / Decimal(v.denominator)) + "\n")
r = run(["--fit", fit_bin, values, out_csv], tmp)
if r.returncode != 0:
    fail("--fit with decimals: exit %d, %s" % (r.returncode, r.stderr))
else:
    rows = [l.split(",") for l in open(out_csv).read().splitlines()[1:]]
    for t, row in zip(terms, rows):
        want = text32(dec_truth.get(tuple(t), Fraction(0)))
        if row[2] != want:
            fail("--fit with decimals: row %r, expected %s" % (row, want))

# --quad on the --exact file: what the cancellation leaves.
with open(values, "w") as f:
    for t in terms:
        v = value_at(t)
        f.write("%d/%d\n" % (v.numerator, v.denominator))
r = run(["--fit", fit_bin, values, "--quad"], tmp)
if r.returncode != 0:
    fail("--fit --quad: exit %d, %s" % (r.returncode, r.stderr))
else:
    rows = [l.split(",") for l in r.stdout.splitlines()[1:]]
    worst_abs = max(abs(Fraction(row[2]) - truth.get(tuple(t), Fraction(0))) for t, row in zip(terms, rows))
    import math
    print("--fit --quad on the exact file, orders 20,20: largest absolute error %.3g (about %.1f correct digits "
          "beside coefficients of size 1)" % (float(worst_abs), -math.log10(float(worst_abs)) if worst_abs else 32))
    # Row sums of |Coe| near 1e17 leave about 32 - 17 digits; far fewer means a fault.
    if worst_abs > Fraction(1, 10 ** 10):
        fail("--fit --quad: error %g, beyond what the cancellation explains" % float(worst_abs))

# Faulty values files are refused with the file and the line.
faults = {
    "one value too few": ("value\n" + "1\n" * (len(terms) - 1), "values where the file's"),
    "one value too many": ("1\n" * (len(terms) + 1), "line %d: more values" % (len(terms) + 1)),
    "a bad number": ("value\n" + "1\n" * 5 + "1.2.3\n" + "1\n" * (len(terms) - 6), "line 7:"),
    "two numbers on a line": ("1,2\n" + "1\n" * (len(terms) - 1), "line 1: 2 fields where 1 are needed"),
    "a zero denominator": ("1/0\n" + "1\n" * (len(terms) - 1), "line 1"),
}
for label, (text, expected) in faults.items():
    path = os.path.join(tmp, "bad.csv")
    open(path, "w").write(text)
    r = run(["--fit", fit_bin, path], tmp)
    if r.returncode != 1 or "bad.csv" not in r.stderr or expected not in r.stderr or r.stdout:
        fail("--fit with %s: exit %d, stderr %r" % (label, r.returncode, r.stderr))

# --eval: the fitted polynomial at points off the grid, exactly.
fit_csv = os.path.join(tmp, "fit.csv")
with open(values, "w") as f:
    for t in terms:
        v = value_at(t)
        f.write("%d/%d\n" % (v.numerator, v.denominator))
r = run(["--fit", fit_bin, values, fit_csv], tmp)
points = [("1/3", "-0.7"), ("0.999", "2"), ("-1", "1e-3")]
points_csv = os.path.join(tmp, "points.csv")
with open(points_csv, "w") as f:
    f.write("x,y\n" + "".join("%s,%s\n" % p for p in points))
r = run(["--eval", fit_bin, fit_csv, points_csv], tmp)
if r.returncode != 0:
    fail("--eval: exit %d, %s" % (r.returncode, r.stderr))
else:
    rows = r.stdout.splitlines()
    # The fit holds -1/7 rounded to 32 digits, so the values are those of that polynomial.
    rounded = dict(truth)
    rounded[(20, 20)] = Fraction("-0.14285714285714285714285714285714")
    for (x, y), row in zip(points, rows[1:]):
        px, py = Fraction(x), Fraction(y)
        want = text32(sum(c * px ** a * py ** b for (a, b), c in rounded.items()))
        if row != "%s,%s,%s" % (x, y, want):
            fail("--eval row %r, expected %s" % (row, want))

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all passed")
