#!/usr/bin/env python3
"""Prints the expected bit patterns for tests/quad/quad_bits_test.cpp.

A straight transcription of the quad steps into Python floats (binary64,
rounded to nearest, never fused), independent of the C++ code. Run it and
paste the printed tables into the test when a case is added.
"""
import struct

LIMIT = 9.745314011399998e288  # largest binary64 below 2^960
K = 4294967297.0  # 2^32 + 1


def renormalise(s, e):
    hi = s + e
    return (hi, (s - hi) + e)


def split(v):
    t = K * v
    h = t + (v - t)
    return h, v - h


def two_product(x, y):
    scaled = False
    if abs(x) > LIMIT:
        x = x * 2.0**-64
        scaled = True
    elif abs(y) > LIMIT:
        y = y * 2.0**-64
        scaled = True
    xh, xl = split(x)
    yh, yl = split(y)
    m, n = split(yl)
    p = x * y
    e = ((((xh * yh - p) + xh * yl) + yh * xl) + m * xl) + n * xl
    if scaled:
        p = p * 2.0**64
        e = e * 2.0**64
    return p, e


def add(a, b):
    s = a[0] + b[0]
    v = a[0] - s
    e = (b[0] + v) + (a[0] - (v + s))
    e = e + a[1]
    e = e + b[1]
    return renormalise(s, e)


def sub(a, b):
    s = a[0] - b[0]
    v = a[0] - s
    e = (v - b[0]) + (a[0] - (v + s))
    e = e + a[1]
    e = e - b[1]
    return renormalise(s, e)


def mul(a, b):
    p, pe = two_product(a[0], b[0])
    t = ((a[1] * b[0]) + ((a[0] + a[1]) * b[1])) + pe
    return renormalise(p, t)


def div(a, b):
    g = a[0] / b[0] if b[0] != 0.0 else fdiv_by_zero(a[0], b[0])
    p, pe = two_product(b[0], g)
    r = ((a[0] - p) - pe) + a[1]
    r = r - g * b[1]
    den = b[0] + b[1]
    q = r / den if den != 0.0 else fdiv_by_zero(r, den)
    return renormalise(g, q)


def fdiv_by_zero(x, y):
    # Python raises where IEEE gives an infinity or NaN.
    if x != x or x == 0.0:
        return float("nan")
    neg = (x < 0) != (struct.pack("<d", y)[7] & 0x80 != 0)
    return -float("inf") if neg else float("inf")


def powi(x, n):
    if x[0] == 0.0 and x[1] == 0.0:
        return x
    if n == 0:
        return (1.0, 0.0)
    m, acc, base = abs(n), (1.0, 0.0), x
    while True:
        bit, m = m % 2, m // 2
        if m == 0:
            result = mul(base, acc)
            break
        if bit == 1:
            acc = mul(acc, base)
        base = mul(base, base)
    if n < 0:
        result = div((1.0, 0.0), result)
    return result


def h(v):
    if v != v:
        return "nan"
    if v in (float("inf"), -float("inf")):
        return "inf" if v > 0 else "-inf"
    return v.hex() if v != 0.0 or struct.pack("<d", v)[7] == 0 else "-0x0.0p+0"


def lit(v):
    return {"nan": "NaN", "inf": "Inf", "-inf": "-Inf"}.get(h(v), h(v))


F = float.fromhex
TWO52 = 2.0**-52
TWO53 = 2.0**-53
INF = float("inf")
NAN = float("nan")

# (operation, a, b, what the case shows)
ARITH_CASES = [
    ("add", (1.0, 1e-17), (-1.0, -9.999999999999999e-18), "cancellation to the low parts"),
    ("add", (1.0, 0.0), (TWO53, 0.0), "tie to even keeps 1, error carried in lo"),
    ("add", (1.0 + TWO52, 0.0), (TWO53, 0.0), "tie to even rounds up"),
    ("add", (1.0, TWO53), (TWO53, 0.0), "low parts push the sum over a tie"),
    ("add", (-0.0, -0.0), (-0.0, -0.0), "negative zeros"),
    ("add", (-0.0, 0.0), (0.0, 0.0), "mixed zeros"),
    ("add", (1e300, 1e283), (1e300, 3e283), "large operands"),
    ("add", (3.0, 1e-40), (-3.0, 2e-40), "exact cancellation of hi"),
    ("add", (1.0, 1e-20), (1e-30, 0.0), "small addend"),
    ("add", (F("0x1.90260a56a9d3cp+0"), F("0x1.af6feae5d9580p-57")),
     (F("-0x1.7f46d84cb9bbcp-30"), F("-0x1.007d8376986d7p-85")), "rounding error, then a.lo, then b.lo"),
    ("add", (F("0x1.660808fccaeaep+0"), F("-0x1.04a117db0682cp-55")),
     (F("-0x1.75f54e496fd69p-13"), F("-0x1.4adad95665bd1p-67")), "the same, another order of sizes"),
    ("add", (INF, 0.0), (1.0, 0.0), "infinity becomes NaN"),
    ("add", (NAN, 0.0), (1.0, 0.0), "NaN travels on"),
    ("sub", (1.0, 1e-17), (1.0, 9.999999999999999e-18), "cancellation to the low parts"),
    ("sub", (1.0, 0.0), (-TWO53, 0.0), "tie to even"),
    ("sub", (0.1, -5.551115123125783e-18), (0.1, -5.551115123125783e-18), "x - x"),
    ("sub", (-0.0, 0.0), (0.0, 0.0), "zero minus zero"),
    ("sub", (-0.0, -0.0), (0.0, 0.0), "negative zero minus zero"),
    ("sub", (2.0, -1e-20), (1.9999999999999998, 1e-17), "neighbours"),
    ("sub", (1e-300, 1e-317), (3e-301, 0.0), "small operands"),
    ("sub", (F("0x1.f273a40536aa4p+0"), F("0x1.b58c3e3e1df9ep-56")),
     (F("-0x1.eec1b37ab266fp-30"), F("0x1.85bc4ae186ab4p-87")), "rounding error, then a.lo, then b.lo"),
    ("sub", (F("0x1.0cda040a4d8bap+0"), F("-0x1.fcf185741cdc8p-56")),
     (F("-0x1.2e3e84f234d0cp-24"), F("0x1.ce32a453caf43p-83")), "the same, another order of sizes"),
    ("sub", (INF, 0.0), (INF, 0.0), "infinity minus infinity"),
    ("sub", (1.0, 0.0), (NAN, 0.0), "NaN travels on"),
    ("mul", (1.0 / 3, 1.850371707708594e-17), (3.0, 0.0), "one third times three"),
    ("mul", (0.1, -5.551115123125783e-18), (0.1, -5.551115123125783e-18), "a tenth squared"),
    ("mul", (1.0 + TWO52, 0.0), (1.0 - TWO53, 0.0), "product with exact error"),
    ("mul", (-3.0, 1e-16), (7.0, -2e-16), "signs"),
    ("mul", (-0.0, 0.0), (5.0, 0.0), "negative zero"),
    ("mul", (1e300, 1e283), (1e-10, 3e-27), "scaled first operand"),
    ("mul", (-1e300, -1e283), (1e-10, 3e-27), "scaled negative first operand"),
    ("mul", (3e-5, 1e-22), (2e295, 1e279), "scaled second operand"),
    ("mul", (9.745314011399998e288, 0.0), (0.75, 1e-17), "at the scaling limit, not scaled"),
    ("mul", (9.745314011399999e288, 0.0), (0.75, 1e-17), "just above the limit, scaled"),
    ("mul", (1e200, 0.0), (1e200, 0.0), "overflow"),
    ("mul", (INF, 0.0), (2.0, 0.0), "infinity"),
    ("mul", (NAN, 0.0), (2.0, 0.0), "NaN"),
    ("div", (1.0, 0.0), (3.0, 0.0), "one third"),
    ("div", (2.0, 0.0), (3.0, 0.0), "two thirds"),
    ("div", (1.0, 0.0), (10.0, 0.0), "a tenth"),
    ("div", (1.0, 1e-20), (1.0, -1e-20), "near one"),
    ("div", (-7.0, 3e-16), (0.3, 1e-17), "signs"),
    ("div", (-0.0, 0.0), (3.0, 0.0), "negative zero"),
    ("div", (1e300, 0.0), (1e-8, 0.0), "quotient above the scaling limit"),
    ("div", (-1e300, 0.0), (1e-7, 0.0), "negative quotient above the limit"),
    ("div", (1e300, 0.0), (1e-10, 0.0), "quotient overflows"),
    ("div", (1.0, 0.0), (0.0, 0.0), "division by zero"),
    ("div", (0.0, 0.0), (0.0, 0.0), "zero by zero"),
    ("div", (NAN, 0.0), (2.0, 0.0), "NaN"),
]

POWI_CASES = [
    ((1.1, 8.881784197001253e-17), 13),
    ((1.1, 8.881784197001253e-17), 7),
    ((1.1, 8.881784197001253e-17), -7),
    ((1.0 / 3, 1.850371707708594e-17), 5),
    ((-2.0 / 3, -3.700743415417188e-17), 11),
    ((10.0, 0.0), 22),
    ((10.0, 0.0), 30),
    ((10.0, 0.0), -20),
    ((0.7, -2.0e-17), 1000),
]


def main():
    ops = {"add": add, "sub": sub, "mul": mul, "div": div}
    print("// op, a, b, expected")
    for op, a, b, note in ARITH_CASES:
        r = ops[op](a, b)
        print(f"    {{'{op[0]}', {{{lit(a[0])}, {lit(a[1])}}}, {{{lit(b[0])}, {lit(b[1])}}}, "
              f"{{{lit(r[0])}, {lit(r[1])}}}}},  // {note}")
    print("// x, n, expected")
    for x, n in POWI_CASES:
        r = powi(x, n)
        print(f"    {{{{{lit(x[0])}, {lit(x[1])}}}, {n}, {{{lit(r[0])}, {lit(r[1])}}}}},")


if __name__ == "__main__":
    main()
