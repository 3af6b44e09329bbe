// The decimal value is held as an exact rational, so both parts of the quad
// are rounded once each from the true value, never from an approximation.
#include "quad/number/decimal_quad.hpp"

#include <cmath>
#include <string>

#include <gmp.h>
#include <mpfr.h>

namespace tavrick {

namespace {

// Rounds an exact rational to the nearest binary64.
double nearest_double(const mpq_t q) {
    mpfr_t r;
    mpfr_init2(r, 53);
    mpfr_set_q(r, q, MPFR_RNDN);
    const double d = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clear(r);
    return d;
}

}  // namespace

bool decimal_to_quad(std::string_view digits, std::int64_t exponent10, bool negative, quad& out) {
    std::size_t first = digits.find_first_not_of('0');
    if (first == std::string_view::npos) {
        const double z = negative ? -0.0 : 0.0;
        out = quad{z, 0.0};
        return true;
    }
    digits.remove_prefix(first);
    // The value lies in [10^(magnitude-1), 10^magnitude).
    const std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) + exponent10;
    if (magnitude > 309) return false;
    if (magnitude < -330) {  // below half the smallest subnormal
        const double z = negative ? -0.0 : 0.0;
        out = quad{z, 0.0};
        return true;
    }

    mpz_t num, den, ten;
    mpz_inits(num, den, ten, nullptr);
    mpz_set_str(num, std::string(digits).c_str(), 10);
    mpz_set_ui(den, 1);
    mpz_set_ui(ten, 10);
    if (exponent10 >= 0) {
        mpz_t scale;
        mpz_init(scale);
        mpz_pow_ui(scale, ten, static_cast<unsigned long>(exponent10));
        mpz_mul(num, num, scale);
        mpz_clear(scale);
    } else {
        mpz_pow_ui(den, ten, static_cast<unsigned long>(-exponent10));
    }
    if (negative) mpz_neg(num, num);

    mpq_t value, hi_q, rest;
    mpq_inits(value, hi_q, rest, nullptr);
    mpq_set_num(value, num);
    mpq_set_den(value, den);
    mpq_canonicalize(value);

    const double hi = nearest_double(value);
    bool ok = std::isfinite(hi);
    double lo = 0.0;
    if (ok) {
        mpq_set_d(hi_q, hi);
        mpq_sub(rest, value, hi_q);
        lo = nearest_double(rest);
    }
    mpq_clears(value, hi_q, rest, nullptr);
    mpz_clears(num, den, ten, nullptr);
    if (!ok) return false;
    out = quad{hi, lo};
    return true;
}

}  // namespace tavrick
