#!/usr/bin/python3
"""Derives the rational approximations and constants of quad_log.

Writes quad/number/quad_log_coefficients.hpp. Run with a Python that has mpmath
(Debian: /usr/bin/python3 with python3-mpmath):

    /usr/bin/python3 quad/tools/derive_log_coefficients.py

Two near-minimax rational fits, found by weighted linear least squares with
Lawson reweighting of the relative error at Chebyshev nodes:

  far from 1 (|k| > 2):  ln F = u + u * (w * R(w) / S(w)),  u = 2 (F - 1) / (F + 1),
                         w = u^2, F in [sqrt(1/2), sqrt(2)], R degree 5, S monic degree 6;
  near 1 (|k| <= 2):     ln(1 + u) = u - u^2 / 2 + u * (w * P(u) / Q(u)),  w = u^2,
                         u in [sqrt(1/2) - 1, sqrt(2) - 1], P degree 12, Q monic degree 12.

Each coefficient is stored as the quad nearest to it (hi, then lo = the
binary64 nearest to the rest). The script prints the largest relative error of
each fit, measured with the rounded coefficients on a dense grid.
"""
import os
import sys

import mpmath
from mpmath import mp, mpf

mp.dps = 110


def cheb_nodes(a, b, n):
    return [(a + b) / 2 + (b - a) / 2 * mpmath.cos(mpmath.pi * (2 * i + 1) / (2 * n)) for i in range(n)]


def poly(c, x):
    """c[0] + c[1] x + ... by Horner."""
    acc = mpf(0)
    for coef in reversed(c):
        acc = acc * x + coef
    return acc


def rational_fit(f, a, b, m, n, iterations=60):
    """Numerator degree m, denominator degree n with constant term 1, fitted to
    f on [a, b] so that the largest relative error is close to the least."""
    nodes = cheb_nodes(a, b, 6 * (m + n + 1))
    values = [f(x) for x in nodes]
    weights = [mpf(1)] * len(nodes)
    qprev = [mpf(1)] * len(nodes)
    dense = cheb_nodes(a, b, 1500) + [mpf(a), mpf(b)]
    dense_values = [f(x) for x in dense]
    best = None
    for it in range(iterations):
        cols = m + 1 + n
        ata = mpmath.matrix(cols, cols)
        atb = mpmath.matrix(cols, 1)
        for x, fx, wt, qp in zip(nodes, values, weights, qprev):
            row = [x**j / (fx * qp) for j in range(m + 1)] + [-(x**j) / qp for j in range(1, n + 1)]
            rhs = 1 / qp
            for i in range(cols):
                ri = wt * row[i]
                atb[i] += ri * rhs
                for j in range(cols):
                    ata[i, j] += ri * row[j]
        sol = mpmath.lu_solve(ata, atb)
        pc = [sol[j] for j in range(m + 1)]
        qc = [mpf(1)] + [sol[m + 1 + j] for j in range(n)]
        errs = [poly(pc, x) / poly(qc, x) / fx - 1 for x, fx in zip(nodes, values)]
        qprev = [poly(qc, x) for x in nodes]
        if it >= 4:  # a few plain iterations settle the denominator first
            weights = [wt * abs(e) for wt, e in zip(weights, errs)]
            total = sum(weights)
            weights = [wt / total for wt in weights]
        maxerr = max(abs(poly(pc, x) / poly(qc, x) / fx - 1) for x, fx in zip(dense, dense_values))
        if best is None or maxerr < best[0]:
            best = (maxerr, pc, qc)
    return best


def near_one_target(u):
    # (ln(1 + u) - u + u^2/2) / u^3 = 1/3 - u/4 + u^2/5 - ...
    if abs(u) < mpf('1e-6'):
        return sum((-1) ** (j + 1) * u ** (j - 3) / j for j in range(3, 40))
    return (mpmath.log1p(u) - u + u * u / 2) / u**3


def far_target(w):
    # (ln F - u) / (u w) with u = 2 (F - 1) / (F + 1): sum of (w/4)^(j-1) / (4 (2j + 1)).
    return sum((w / 4) ** (j - 1) / (4 * (2 * j + 1)) for j in range(1, 120))


def to_quad(v):
    hi = float(v)
    lo = float(v - mpf(hi))
    return hi, lo


def quad_value(q):
    return mpf(q[0]) + mpf(q[1])


def monic(pc, qc):
    lead = qc[-1]
    return [c / lead for c in pc], [c / lead for c in qc[:-1]]


def check(f, a, b, pq, qq):
    """Largest relative error with the quad-rounded coefficients (Q monic)."""
    pv = [quad_value(c) for c in pq]
    qv = [quad_value(c) for c in qq] + [mpf(1)]
    worst = mpf(0)
    for x in cheb_nodes(a, b, 3000) + [mpf(a), mpf(b)]:
        worst = max(worst, abs(poly(pv, x) / poly(qv, x) / f(x) - 1))
    return worst


def cpp_quads(name, quads, note):
    lines = [f"// {note}", f"inline constexpr quad {name}[{len(quads)}] = {{"]
    for hi, lo in quads:
        lines.append(f"    {{{hi.hex()}, {lo.hex()}}},  // {hi!r}")
    lines.append("};")
    return "\n".join(lines)


def cpp_quad(name, q, note):
    return f"// {note}\ninline constexpr quad {name}{{{q[0].hex()}, {q[1].hex()}}};  // {q[0]!r}, {q[1]!r}"


def main():
    sqrth = mpmath.sqrt(mpf(1) / 2)
    u_lo, u_hi = sqrth - 1 - mpf('1e-4'), mpmath.sqrt(2) - 1 + mpf('1e-4')
    u_far = 2 * (mpmath.sqrt(2) - 1) / (mpmath.sqrt(2) + 1)
    w_hi = u_far**2 * (1 + mpf('1e-3'))

    err_rs, rc, sc = rational_fit(far_target, mpf(0), w_hi, 5, 6)
    rc, sc = monic(rc, sc)
    err_pq, pc, qc = rational_fit(near_one_target, u_lo, u_hi, 12, 12)
    pc, qc = monic(pc, qc)

    rq, sq = [to_quad(c) for c in rc], [to_quad(c) for c in sc]
    pq, qq = [to_quad(c) for c in pc], [to_quad(c) for c in qc]
    got_rs = check(far_target, mpf(0), w_hi, rq, sq)
    got_pq = check(near_one_target, u_lo, u_hi, pq, qq)
    print(f"R/S fit: relative error {mpmath.nstr(err_rs, 5)}, rounded {mpmath.nstr(got_rs, 5)}", file=sys.stderr)
    print(f"P/Q fit: relative error {mpmath.nstr(err_pq, 5)}, rounded {mpmath.nstr(got_pq, 5)}", file=sys.stderr)

    c1 = mpf('0.693145751953125')
    out = [
        "// Generated by quad/tools/derive_log_coefficients.py; do not edit by hand.",
        "// Coefficients are listed from the constant term up; the leading 1 of the",
        "// monic denominators is not stored.",
        "#pragma once",
        "",
        '#include "quad/number/quad.hpp"',
        "",
        "namespace tavrick::log_coefficients {",
        "",
        cpp_quad("sqrth", to_quad(sqrth), "sqrt(1/2)"),
        cpp_quad("c1", to_quad(c1), "ln 2 = c1 + c2 with k * c1 exact for small k"),
        cpp_quad("c2", to_quad(mpmath.log(2) - c1), "ln 2 - c1"),
        cpp_quad("l10", to_quad(1 / mpmath.log(10)), "1 / ln 10"),
        "",
        cpp_quads("r", rq, f"R(w), degree 5; relative error of R/S {mpmath.nstr(got_rs, 3)}"),
        "",
        cpp_quads("s", sq, "S(w), monic degree 6"),
        "",
        cpp_quads("p", pq, f"P(u), degree 12; relative error of P/Q {mpmath.nstr(got_pq, 3)}"),
        "",
        cpp_quads("q", qq, "Q(u), monic degree 12"),
        "",
        "}  // namespace tavrick::log_coefficients",
        "",
    ]
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "number", "quad_log_coefficients.hpp")
    with open(target, "w") as fh:
        fh.write("\n".join(out))


if __name__ == "__main__":
    main()
