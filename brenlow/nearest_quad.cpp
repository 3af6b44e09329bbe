/*
 * Rounds an exact fraction to a pair of doubles by two correctly rounded divisions with an exact
 * subtraction between them. The first division gives hi; GMP integers then form the remainder
 * without loss, and the second division rounds that to lo. The rounder's temporaries are
 * overwritten by every call, so one object must not be shared between threads at the same time.
 */
#include "brenlow/nearest_quad.hpp"

#include <algorithm>
#include <cmath>

namespace tavrick::brenlow {

namespace {

// The size in bits ignores the sign, and 5 (binary 101) needs 3. The maximum keeps tiny values at
// a precision MPFR accepts.
mpfr_prec_t bits_of(const mpz_class& z) {
    return std::max<mpfr_prec_t>(static_cast<mpfr_prec_t>(mpz_sizeinbase(z.get_mpz_t(), 2)), MPFR_PREC_MIN);
}

double divide_nearest(mpfr_t numerator, mpfr_t denominator, mpfr_t result, const mpz_class& num, const mpz_class& den) {
    // Both operands held exactly, then one correctly rounded division.
    mpfr_set_prec(numerator, bits_of(num));
    mpfr_set_z(numerator, num.get_mpz_t(), MPFR_RNDN);
    mpfr_set_prec(denominator, bits_of(den));
    mpfr_set_z(denominator, den.get_mpz_t(), MPFR_RNDN);
    mpfr_div(result, numerator, denominator, MPFR_RNDN);
    return mpfr_get_d(result, MPFR_RNDN);
}

}  // namespace

nearest_quad_rounder::nearest_quad_rounder() {
    mpfr_init2(numerator_, 64);
    mpfr_init2(denominator_, 64);
    // With 53 bits the quotient already fits a double, so mpfr_get_d does not round a second time
    // within the normal range.
    mpfr_init2(result_, 53);
}

nearest_quad_rounder::~nearest_quad_rounder() {
    mpfr_clear(numerator_);
    mpfr_clear(denominator_);
    mpfr_clear(result_);
}

double nearest_quad_rounder::nearest_double(const mpz_class& num, const mpz_class& den) {
    return divide_nearest(numerator_, denominator_, result_, num, den);
}

quad nearest_quad_rounder::round(const mpz_class& num, const mpz_class& den) {
    if (num == 0) return quad_zero;
    const double hi = nearest_double(num, den);
    // hi = mantissa * 2^e exactly; the rest num/den - hi as rest_ / shifted_den_.
    int e = 0;
    const double f = std::frexp(hi, &e);
    // frexp gives |f| in [0.5, 1), so f * 2^53 is a whole number that carries the sign of hi.
    mpz_set_d(mantissa_.get_mpz_t(), std::ldexp(f, 53));
    e -= 53;
    // Scaling by a power of two keeps everything whole. For 1/3, e is -54 and the mantissa
    // 6004799503160661, so the rest is 2^54 - 3 * mantissa = 1 over 3 * 2^54.
    if (e >= 0) {
        mpz_mul(rest_.get_mpz_t(), mantissa_.get_mpz_t(), den.get_mpz_t());
        mpz_mul_2exp(rest_.get_mpz_t(), rest_.get_mpz_t(), static_cast<mp_bitcnt_t>(e));
        mpz_sub(rest_.get_mpz_t(), num.get_mpz_t(), rest_.get_mpz_t());
        shifted_den_ = den;
    } else {
        mpz_mul_2exp(rest_.get_mpz_t(), num.get_mpz_t(), static_cast<mp_bitcnt_t>(-e));
        mpz_submul(rest_.get_mpz_t(), mantissa_.get_mpz_t(), den.get_mpz_t());
        mpz_mul_2exp(shifted_den_.get_mpz_t(), den.get_mpz_t(), static_cast<mp_bitcnt_t>(-e));
    }
    const double lo = rest_ == 0 ? 0.0 : nearest_double(rest_, shifted_den_);
    return quad{hi, lo};
}

quad nearest_quad(const mpq_class& value) {
    // A rounder is set up and cleared on every call; a loop over many values does better to keep
    // one and call round.
    nearest_quad_rounder r;
    return r.round(value.get_num(), value.get_den());
}

mpq_class exact_value(quad q) {
    mpq_class hi(q.hi), lo(q.lo);  // exact: every finite binary64 is a rational
    return hi + lo;
}

}  // namespace tavrick::brenlow
