#include "quad/linear/extended_determinant.hpp"

#include <cmath>

namespace tavrick {
namespace {

// Splits off the binary exponent of a finite non-zero quad: a high part in
// [1, 2). Both parts are scaled alike, so the value is kept exactly.
quad split_exponent(quad a, std::int64_t& exponent2) {
    const int k = std::ilogb(a.hi);
    exponent2 += k;
    return quad{std::ldexp(a.hi, -k), std::ldexp(a.lo, -k)};
}

bool finite_nonzero(quad a) { return std::isfinite(a.hi) && a.hi != 0.0; }

}  // namespace

extended_real extended_pivot_product(const quad* pivots, std::int64_t count) {
    extended_real r{quad_zero, 0};
    if (count < 1) return r;
    r.mantissa = quad_abs(pivots[0]);
    if (finite_nonzero(r.mantissa)) r.mantissa = split_exponent(r.mantissa, r.exponent2);
    for (std::int64_t L = 1; L < count; ++L) {
        quad factor = quad_abs(pivots[L]);
        if (finite_nonzero(factor) && finite_nonzero(r.mantissa)) {
            factor = split_exponent(factor, r.exponent2);
            r.mantissa = split_exponent(quad_mul(r.mantissa, factor), r.exponent2);
        } else {
            r.mantissa = quad_mul(r.mantissa, factor);  // a zero or non-finite factor stays so
        }
    }
    return r;
}

bool determinant_out_of_range(quad DETN) {
    // An overflowing quad product mostly ends as NaN (infinity plus the NaN of
    // its error term) rather than infinity; both mean the range was left.
    return DETN.hi == 0.0 || std::fpclassify(DETN.hi) == FP_SUBNORMAL || !std::isfinite(DETN.hi);
}

}  // namespace tavrick
