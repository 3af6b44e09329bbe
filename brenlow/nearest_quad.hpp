// The quad nearest an exact rational: hi the binary64 nearest the value, lo
// the binary64 nearest what hi leaves (ties to even both times). Values of the
// binary64 range only (no overflow, no subnormal parts).
#pragma once

#include <gmpxx.h>
#include <mpfr.h>

#include "quad/number/quad.hpp"

namespace tavrick::brenlow {

// Reusable temporaries, one per thread.
class nearest_quad_rounder {
public:
    nearest_quad_rounder();
    ~nearest_quad_rounder();
    nearest_quad_rounder(const nearest_quad_rounder&) = delete;
    nearest_quad_rounder& operator=(const nearest_quad_rounder&) = delete;

    // num / den for den > 0, in any form (not necessarily in lowest terms).
    quad round(const mpz_class& num, const mpz_class& den);

private:
    // The binary64 nearest num / den.
    double nearest_double(const mpz_class& num, const mpz_class& den);

    mpfr_t numerator_, denominator_, result_;
    mpz_class mantissa_, rest_, shifted_den_;
};

quad nearest_quad(const mpq_class& value);

// The exact value hi + lo of a finite quad.
mpq_class exact_value(quad q);

}  // namespace tavrick::brenlow
