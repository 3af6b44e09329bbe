// The matrices of a file as Kronecker products of exact one-variable
// matrices, each entry rounded once to the nearest quad.
//
// Entry (I, J) is scale * prod_v F_v(a_v(I), a_v(J)), a_v the term table's
// index of variable v. Each one-variable factor is kept in three forms, and an
// entry takes the first that decides it: small integers (the product held
// exactly in 128 bits, when it is an integer or has a power of two below),
// a 128-bit approximation whose error bound shows the rounding cannot change,
// or exact big-integer arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include <gmpxx.h>

#include "brenlow/nearest_quad.hpp"
#include "brenlow/one_variable_exact.hpp"
#include "quad/number/quad.hpp"

namespace tavrick::brenlow {

struct exact_factor {
    bool zero = true;
    bool negative = false;
    // Lowest terms num / den when both fit 62 bits; bit lengths of |num| and den.
    bool small = false;
    std::int64_t num = 0, den = 1;
    int num_bits = 0, den_bits = 0;
    // |value| in [mant, mant + 1) * 2^exp, 2^127 <= mant < 2^128.
    unsigned __int128 mant = 0;
    long exp = 0;
    mpz_class big_num, big_den;

    explicit exact_factor(const mpq_class& value = 0);
};

// Per-thread temporaries of the exact fallback, and how often each way decided.
struct entry_context {
    nearest_quad_rounder rounder;
    mpz_class num, den;
    std::int64_t by_integers = 0, by_approximation = 0, by_exact = 0;
};

class kronecker_matrix {
public:
    // one_variable[v - 1] is variable v's matrix; scale is the dividing factor.
    kronecker_matrix(const std::vector<one_variable_matrix>& one_variable, quad scale);

    int variables() const { return static_cast<int>(tables_.size()); }
    bool scale_is_one() const { return scale_is_one_; }

    // Column c of variable v's table: the factors (i, c) for i = 0..order.
    const exact_factor* column(int v, int c) const {
        return tables_[static_cast<std::size_t>(v)].data() + static_cast<std::size_t>(sizes_[static_cast<std::size_t>(v)]) * c;
    }

    // The nearest quad of scale * prod f[v] (with_scale) or of prod f[v].
    quad entry(const exact_factor* const* f, bool with_scale, entry_context& ctx) const;

private:
    std::vector<std::vector<exact_factor>> tables_;
    std::vector<int> sizes_;
    exact_factor scale_;
    bool scale_is_one_ = false;
};

}  // namespace tavrick::brenlow
