// Decimal digits of an extended real, rounded exactly: the value is held
// exactly as an integer times a power of two and the digits come from integer
// division, so the rounding is to nearest with ties away from zero.
#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstring>

#include "quad/number/extended_real.hpp"

namespace tavrick {
namespace {

// |value| = m * 2^e2 exactly, m > 0.
struct exact_binary {
    mpz_t m;
    long e2;
    exact_binary() { mpz_init(m); }
    ~exact_binary() { mpz_clear(m); }
    exact_binary(const exact_binary&) = delete;
    exact_binary& operator=(const exact_binary&) = delete;
};

// floor(|value| * 10^scale), with the remainder tested for rounding when asked.
void scaled_integer(mpz_t q, const exact_binary& x, long scale, bool round_half_away) {
    mpz_t num, den, r, ten;
    mpz_inits(num, den, r, ten, nullptr);
    mpz_set(num, x.m);
    mpz_set_ui(den, 1);
    mpz_set_ui(ten, 10);
    if (scale >= 0) {
        mpz_pow_ui(r, ten, static_cast<unsigned long>(scale));
        mpz_mul(num, num, r);
    } else {
        mpz_pow_ui(den, ten, static_cast<unsigned long>(-scale));
    }
    if (x.e2 >= 0) {
        mpz_mul_2exp(num, num, static_cast<mp_bitcnt_t>(x.e2));
    } else {
        mpz_mul_2exp(den, den, static_cast<mp_bitcnt_t>(-x.e2));
    }
    mpz_fdiv_qr(q, r, num, den);
    if (round_half_away) {
        mpz_mul_2exp(r, r, 1);
        if (mpz_cmp(r, den) >= 0) mpz_add_ui(q, q, 1);
    }
    mpz_clears(num, den, r, ten, nullptr);
}

bool has_digits(const mpz_t q, long count) {  // q has exactly count decimal digits
    mpz_t lo, hi;
    mpz_inits(lo, hi, nullptr);
    mpz_ui_pow_ui(lo, 10, static_cast<unsigned long>(count - 1));
    mpz_ui_pow_ui(hi, 10, static_cast<unsigned long>(count));
    const bool ok = mpz_cmp(q, lo) >= 0 && mpz_cmp(q, hi) < 0;
    mpz_clears(lo, hi, nullptr);
    return ok;
}

void put_digits(quad_digit_string& out, const mpz_t q) {
    char* text = mpz_get_str(nullptr, 10, q);
    const std::size_t len = std::strlen(text);
    std::memset(out.digits, '0', sizeof out.digits);
    std::memcpy(out.digits, text, len < sizeof out.digits ? len : sizeof out.digits);
    void (*release)(void*, std::size_t);
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(text, len + 1);
}

}  // namespace

quad_digit_string extended_digits(const extended_real& value, std::int32_t ndig, bool fixed) {
    quad_digit_string out{};
    const quad m = value.mantissa;
    if (special_digits(m, out)) return out;

    // hi + lo exactly (their bits span at most about 2100 binary places),
    // then the magnitude as integer times power of two.
    exact_binary x;
    {
        mpfr_t v;
        mpfr_init2(v, 2200);
        mpfr_set_d(v, m.hi, MPFR_RNDN);
        mpfr_add_d(v, v, m.lo, MPFR_RNDN);
        mpfr_abs(v, v, MPFR_RNDN);
        const mpfr_exp_t e = mpfr_get_z_2exp(x.m, v);
        x.e2 = static_cast<long>(e) + static_cast<long>(value.exponent2);
        mpfr_clear(v);
    }

    // Decimal exponent E with 10^(E-1) <= |value| < 10^E: estimated in
    // binary64, then settled on the exact 34 leading digits.
    long exp_m = 0;
    const double frac = mpz_get_d_2exp(&exp_m, x.m);
    long E = static_cast<long>(std::floor(std::log10(frac) +
                                          static_cast<double>(exp_m + x.e2) * std::log10(2.0))) + 1;
    mpz_t q;
    mpz_init(q);
    for (;;) {
        scaled_integer(q, x, 34 - E, false);
        mpz_t limit;
        mpz_init(limit);
        mpz_ui_pow_ui(limit, 10, 34);
        const bool too_big = mpz_cmp(q, limit) >= 0;
        mpz_ui_pow_ui(limit, 10, 33);
        const bool too_small = mpz_cmp(q, limit) < 0;
        mpz_clear(limit);
        if (too_big) ++E;
        else if (too_small) --E;
        else break;
    }

    // Significant digits the field shows, at most 33 as for quad_digits.
    long keep = fixed ? static_cast<long>(ndig) + E : static_cast<long>(ndig);
    if (keep > 33) keep = 33;
    if (keep >= 1) {
        scaled_integer(q, x, keep - E, true);
        if (!has_digits(q, keep)) {  // rounded up to the next power of ten
            mpz_tdiv_q_ui(q, q, 10);
            ++E;
        }
        put_digits(out, q);
    } else if (keep == 0) {
        // Rounding at the first digit: half or more becomes one unit of 10^E.
        scaled_integer(q, x, -E, true);
        if (mpz_sgn(q) != 0) {
            mpz_set_ui(q, 1);
            ++E;
        } else {
            scaled_integer(q, x, 34 - E, false);
        }
        put_digits(out, q);
    } else {
        put_digits(out, q);  // the truncated digits: none of them shows
    }
    mpz_clear(q);
    out.exponent = static_cast<std::int32_t>(E);
    return out;
}

}  // namespace tavrick
