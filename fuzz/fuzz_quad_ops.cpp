// Every quad operation on any bits: no undefined behaviour (the sanitizers
// stop the run), the results keep the properties the callers rely on, and the
// fused exact product agrees with the portable splitting one wherever the
// product is unique.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quad/quad.hpp"

namespace {

using namespace tavrick;

[[noreturn]] void fault(const char* what, double x, double y) {
    std::fprintf(stderr, "%s: %a %a\n", what, x, y);
    std::abort();
}

// Keeps results alive so that every operation is really carried out.
volatile double sink;
void keep(quad q) { sink = q.hi + q.lo; }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool has_fma() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("fma");
    return yes;
#else
    return false;
#endif
}

// The pair (p, e) is unique, and the splitting exact, for finite operands whose
// product neither overflows nor comes near the subnormal range; negative
// operands beyond 2^960 are not scaled by the splitting form.
bool product_is_unique(double x, double y) {
    const double p = x * y;
    if (!std::isfinite(p) || p == 0.0) return false;
    if (std::fabs(p) < 0x1p-860 || std::fabs(p) > 0x1p1020) return false;
    if (x < -two_product_scale_limit || y < -two_product_scale_limit) return false;
    if (std::fabs(x) < 0x1p-960 || std::fabs(y) < 0x1p-960) return false;
    return true;
}

void check_two_product(double x, double y) {
    if (!has_fma() || !product_is_unique(x, y)) return;
    const product_pair d = two_product_dekker(x, y);
    const product_pair f = two_product_fma(x, y);
    if (!same_bits(d.p, f.p) || !same_bits(d.e, f.e)) fault("two_product: fused and split forms differ", x, y);
}

void check_quad_pair(quad a, quad b, std::int32_t n, std::int32_t ndig) {
    keep(quad_add(a, b));
    keep(quad_sub(a, b));
    keep(quad_mul(a, b));
    keep(quad_div(a, b));
    keep(quad_neg(a));
    keep(quad_powi(a, n));

    // The three comparison tests: a >= b is the exact negation of a < b, and
    // an infinite or NaN operand makes a < b true and a > b false.
    const bool lt = quad_lt(a, b), ge = quad_ge(a, b), gt = quad_gt(a, b);
    if (lt == ge) fault("a >= b is not the negation of a < b", a.hi, b.hi);
    if (gt && lt) fault("a > b and a < b together", a.hi, b.hi);
    if ((!std::isfinite(a.hi) || !std::isfinite(b.hi)) && (!lt || gt))
        fault("an unordered pair is not a < b", a.hi, b.hi);

    const quad m = quad_abs(a);
    if (!std::isnan(a.hi) && std::signbit(m.hi) && m.hi != 0.0) fault("quad_abs is negative", a.hi, a.lo);

    const std::int32_t t = quad_trunc(a);
    if (std::isfinite(a.hi) && std::fabs(a.hi) < 2147483647.0 && t != static_cast<std::int32_t>(std::trunc(a.hi)))
        fault("quad_trunc is not the truncated high part", a.hi, a.lo);

    // Digits for any quad: digit characters (or INF/NaN), whatever the bits.
    const quad_digit_string s = quad_digits(a, ndig, (n & 1) != 0);
    if (std::isfinite(a.hi) && a.hi + a.lo == a.hi && std::fabs(a.hi) > 1e-290 && std::fabs(a.hi) < 1e300) {
        for (char c : s.digits)
            if (c < '0' || c > '9') fault("quad_digits gave a non-digit", a.hi, a.lo);
    }

    check_two_product(a.hi, b.hi);
    check_two_product(a.lo, b.lo);
    check_two_product(a.hi, b.lo);

    // Exact identities of normalised quads.
    if (std::isfinite(a.hi) && std::isfinite(a.lo) && a.hi + a.lo == a.hi) {
        const quad z = quad_sub(a, a);
        if (z.hi != 0.0 || z.lo != 0.0) fault("x - x is not zero", a.hi, a.lo);
        const quad one = quad_mul(a, quad_one);
        if (std::fabs(a.hi) < two_product_scale_limit && std::fabs(a.hi) > 0x1p-900 &&
            (one.hi != a.hi || one.lo != a.lo))
            fault("x * 1 is not x", a.hi, a.lo);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 32 + 4 + 1) return 0;
    quad a, b;
    std::int32_t n;
    std::memcpy(&a, data, 16);
    std::memcpy(&b, data + 16, 16);
    std::memcpy(&n, data + 32, 4);
    const std::int32_t ndig = data[36] % 40;
    check_quad_pair(a, b, n, ndig);
    check_quad_pair(b, a, n, ndig);
    return 0;
}
