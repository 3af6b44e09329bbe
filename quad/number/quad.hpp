// The quad number: the unevaluated sum of two binary64 values, about 32 digits.
//
// Every operation below is written as a fixed sequence of rounded binary64
// steps. The sequence decides the last bits of every result, so it must not be
// reordered, fused or evaluated in wider precision: the whole program is built
// with -ffp-contract=off and SSE2 arithmetic, never with unsafe math options.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace tavrick {

struct quad {
    double hi;
    double lo;
};
static_assert(sizeof(quad) == 16 && std::is_trivially_copyable_v<quad>);
static_assert(std::is_standard_layout_v<quad>);

inline constexpr quad quad_zero{0.0, 0.0};
inline constexpr quad quad_one{1.0, 0.0};
// The quad nearest to 1e-20: the binary64 literal and the rest of the value.
inline constexpr quad quad_1e_minus_20{1.0e-20, 5.484672854579043e-37};

// Fast two-sum: hi = fl(s + e) and hi + lo = s + e exactly, given |s| >= |e| or s = 0.
inline quad renormalise(double s, double e) {
    const double hi = s + e;
    return quad{hi, (s - hi) + e};
}

struct product_pair {
    double p;  // the rounded product
    double e;  // its exact rounding error
};

// Largest binary64 below 2^960: operands above it in magnitude are scaled by
// 2^-64 so that the splitting constant times the operand cannot overflow. The
// test is on the magnitude: a negative operand below -2^991 would otherwise
// split into infinities and turn an ordinary product into NaN. Scaling by a
// power of two is exact here, so every product that was finite keeps its bits.
inline constexpr double two_product_scale_limit = 9.745314011399998e288;

// Scales the first operand whose magnitude exceeds the limit; true if it did.
inline bool two_product_scale_down(double& x, double& y) {
    if (std::fabs(x) > two_product_scale_limit) {
        x *= 0x1p-64;
        return true;
    }
    if (std::fabs(y) > two_product_scale_limit) {
        y *= 0x1p-64;
        return true;
    }
    return false;
}

// Veltkamp's split by 2^32 + 1: h + l = v exactly, h holding the leading 21 bits of v and l
// the rest in at most 32; needs |v| below 2^991 so that the scaled value cannot overflow.
inline void split_dekker(double v, double& h, double& l) {
    constexpr double k = 4294967297.0;  // 2^32 + 1
    const double t = k * v;
    h = t + (v - t);
    l = v - h;
}

// Portable exact product by Dekker's splitting: p = fl(x*y) and p + e = x*y exactly while
// x*y and its partial products stay in the normal range; a large operand is scaled first.
inline product_pair two_product_dekker(double x, double y) {
    const bool scaled = two_product_scale_down(x, y);
    double xh, xl, yh, yl, m, n;
    split_dekker(x, xh, xl);
    split_dekker(y, yh, yl);
    split_dekker(yl, m, n);
    double p = x * y;
    double e = xh * yh - p;
    e = e + xh * yl;
    e = e + yh * xl;
    e = e + m * xl;
    e = e + n * xl;
    if (scaled) {
        p *= 0x1p64;
        e *= 0x1p64;
    }
    return {p, e};
}

#if defined(__x86_64__) || defined(__i386__)
#define TAVRICK_TARGET_FMA __attribute__((target("fma")))
#else
#define TAVRICK_TARGET_FMA
#endif

// The same pair from one fused multiply-add: p + e = x*y exactly while e does not underflow.
// Callable only where the processor has FMA; the scaling keeps it identical to the Dekker form
// wherever that one is exact.
TAVRICK_TARGET_FMA inline product_pair two_product_fma(double x, double y) {
    const bool scaled = two_product_scale_down(x, y);
    double p = x * y;
    double e = __builtin_fma(x, y, -p);
    if (scaled) {
        p *= 0x1p64;
        e *= 0x1p64;
    }
    return {p, e};
}

// The form the plain code uses: FMA when the build targets it, else Dekker.
inline product_pair two_product(double x, double y) {
#if defined(__FMA__)
    return two_product_fma(x, y);
#else
    return two_product_dekker(x, y);
#endif
}

// a + b: two-sum of the high parts, both low parts added to its error in turn, renormalised.
// For normalised operands the error is a small multiple of 2^-106 (|a| + |b|): relative to
// the result unless a and b nearly cancel.
inline quad quad_add(quad a, quad b) {
    const double s = a.hi + b.hi;
    const double v = a.hi - s;
    double e = (b.hi + v) + (a.hi - (v + s));
    e = e + a.lo;
    e = e + b.lo;
    return renormalise(s, e);
}

// a - b, by the steps of quad_add with the signs of b turned; the same error bound.
inline quad quad_sub(quad a, quad b) {
    const double s = a.hi - b.hi;
    const double v = a.hi - s;
    double e = (v - b.hi) + (a.hi - (v + s));
    e = e + a.lo;
    e = e - b.lo;
    return renormalise(s, e);
}

// a * b: exact product of the high parts plus the cross terms a.lo b.hi + (a.hi + a.lo) b.lo,
// renormalised; relative error a small multiple of 2^-106 while nothing overflows or underflows.
inline quad quad_mul(quad a, quad b) {
    const product_pair pp = two_product(a.hi, b.hi);
    const double t = ((a.lo * b.hi) + ((a.hi + a.lo) * b.lo)) + pp.e;
    return renormalise(pp.p, t);
}

// a / b: the binary64 quotient g of the high parts, corrected once by the remainder
// a - g b (its product exact) divided by b.hi + b.lo; relative error a small multiple of
// 2^-106 for b not zero. A zero b gives an infinity or NaN, which travels on.
inline quad quad_div(quad a, quad b) {
    const double g = a.hi / b.hi;
    const product_pair pp = two_product(b.hi, g);
    double r = ((a.hi - pp.p) - pp.e) + a.lo;
    r = r - g * b.lo;
    const double q = r / (b.hi + b.lo);
    return renormalise(g, q);
}

// -a, exact.
inline quad quad_neg(quad a) { return quad{-a.hi, -a.lo}; }

// |a|, exact; the sign is that of the high part (a zero high part leaves a as it is).
inline quad quad_abs(quad a) { return a.hi < 0.0 ? quad_neg(a) : a; }

enum class quad_order { less, equal, greater, unordered };

// Orders a and b by the sign of the high part of quad_sub(a, b); unordered when either high
// part is infinite or NaN.
inline quad_order quad_cmp(quad a, quad b) {
    if (!std::isfinite(a.hi) || !std::isfinite(b.hi)) return quad_order::unordered;
    const quad d = quad_sub(a, b);
    if (d.hi < 0.0) return quad_order::less;
    if (d.hi == 0.0) return quad_order::equal;
    return quad_order::greater;
}

// The program's three comparison tests; an unordered pair makes a < b true.
inline bool quad_lt(quad a, quad b) {
    const quad_order o = quad_cmp(a, b);
    return o == quad_order::less || o == quad_order::unordered;
}
inline bool quad_ge(quad a, quad b) { return !quad_lt(a, b); }
inline bool quad_gt(quad a, quad b) { return quad_cmp(a, b) == quad_order::greater; }

// k as a quad, exact.
inline quad quad_from_int(std::int32_t k) { return quad{static_cast<double>(k), 0.0}; }

// Truncates the high part toward zero; values outside the 32-bit range give
// INT32_MIN, as the processor's own conversion does.
inline std::int32_t quad_trunc(quad a) {
    if (!(a.hi > -2147483649.0 && a.hi < 2147483648.0)) return INT32_MIN;
    return static_cast<std::int32_t>(a.hi);
}

// x^n by binary powering: squarings and products by quad_mul in a fixed order, then one
// quad_div of 1 by the power for n < 0. A zero x is returned as it is for every n (0^0 = 0);
// otherwise x^0 = 1.
inline quad quad_powi(quad x, std::int32_t n) {
    if (x.hi == 0.0 && x.lo == 0.0) return x;
    if (n == 0) return quad_one;
    std::uint32_t m = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    quad acc = quad_one;
    quad base = x;
    quad result;
    for (;;) {
        const std::uint32_t bit = m % 2u;
        m /= 2u;
        if (m == 0u) {
            result = quad_mul(base, acc);
            break;
        }
        if (bit == 1u) acc = quad_mul(acc, base);
        base = quad_mul(base, base);
    }
    if (n < 0) result = quad_div(quad_one, result);
    return result;
}

// Natural logarithm to full quad accuracy for x > 0 (quad_log.cpp); a zero high part gives
// -infinity, a negative or NaN x NaN, +infinity itself.
quad quad_log(quad x);
// quad_log(x) times the quad nearest log10(e), by quad_mul.
quad quad_log10(quad x);

// The decimal digits of a quad: 34 digit characters and the exponent E with
// |x| close to 0.d1d2...d34 x 10^E, rounded at the last position a field shows:
// kept to digit ndig when fixed is false (E fields), to digit E + ndig when it is true
// (F fields), the next generated digit 5 or more rounding up.
// Zero gives 34 zeros and E = 0; an infinity "INF" and a NaN "NaN" in place of the digits.
struct quad_digit_string {
    char digits[34];
    std::int32_t exponent;
};
quad_digit_string quad_digits(quad x, std::int32_t ndig, bool fixed);
// The digits of a zero, an infinity or a NaN (by x's parts) as quad_digits
// gives them; false, out untouched, for any other x.
bool special_digits(quad x, quad_digit_string& out);

}  // namespace tavrick
