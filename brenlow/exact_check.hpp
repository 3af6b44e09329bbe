// How far a file's matrices are from the exact ones. The powers matrix is, up
// to the ordering the term table gives, the Kronecker product of one-variable
// Vandermonde matrices on the nodes (2n - m)/m, so its inverse is the Kronecker
// product of the exact one-variable inverses: every entry is a product of nVT
// small rationals, and the whole check is O(nCT^2).
//
// The verdict holds each entry of Coe to a bound that comes from the problem's
// conditioning: coe_safety x u x ||Pow|| x (sum of |row i of Coe|) x (largest
// |entry| of column j of Coe), with u the quad unit roundoff, all from the
// exact matrices; at most coe_safety x u x kappa x max|Coe| (see
// exact_check.cpp for why).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brenlow/head_figures.hpp"
#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

inline constexpr int exit_check_failed = 3;

// The unit roundoff the bounds use for quad (double-double) arithmetic.
inline constexpr double quad_unit_roundoff = 0x1p-106;
// Factor of safety over the first-order bound on an entry of Coe.
inline constexpr double coe_safety = 100;
// Factor of safety over u x (number of roundings) x |exact| for an entry of Pow.
inline constexpr double pow_safety = 16;

struct check_options {
    std::optional<int> min_digits;  // the user's own bar for the worst entry of Coe
};

// Where an entry is, (row, column) from 1.
struct entry_place {
    std::int64_t row = 0, col = 0;
};

struct matrix_check {
    // Of the unscaled matrix: the file's value divided by its dividing factor.
    double max_abs_error = 0;
    entry_place abs_at;
    // Over the entries whose exact value is not zero.
    double max_rel_error = 0;
    entry_place rel_at;
    // ||file - exact|| / ||exact|| in the infinity norm (largest row sum).
    double normwise_rel_error = 0;
    // Entries exactly zero that the file holds as nonzero, the largest of them.
    std::int64_t zero_held_nonzero = 0;
    std::int64_t zeros_beyond_bound = 0;
    double max_zero_held = 0;
    entry_place zero_at;
    // Infinite or NaN entries, with the first.
    std::int64_t non_finite = 0;
    entry_place non_finite_at;
    // Entries further from the exact value than the bound allows; the worst
    // error as a multiple of its bound (below 1 when all are within).
    std::int64_t beyond_bound = 0;
    double worst_bound_ratio = 0;
    entry_place worst_at;
    // Exact class: scaled values whose nearest integer is not the exact value
    // (or whose exact scaled value is no integer at all), with the first one.
    bool integers_checked = false;
    std::int64_t not_rounding = 0;
    entry_place bad_at;
    std::string bad_file_value, bad_exact_value;

    bool all_exact() const { return max_abs_error == 0 && non_finite == 0; }
    // Correct significant digits of the worst nonzero entry; none (0) when an
    // entry is NaN or an exact zero is held as nonzero beyond the bound; -1
    // when every nonzero entry is exact.
    int correct_digits() const;
    // Correct significant digits normwise; -1 when every entry is exact.
    int normwise_digits() const;
    bool passed() const { return non_finite == 0 && not_rounding == 0 && beyond_bound == 0; }
};

struct check_report {
    // The condition number of the exact powers matrix in the infinity norm,
    // and its one-variable factors.
    double kappa = 0;
    std::vector<double> kappa_per_variable;
    double largest_exact_coe = 0;  // max |entry| of the exact (unscaled) Coe
    double coe_allowed_error = 0;  // the largest bound on an entry of Coe (unscaled)
    matrix_check coe;
    matrix_check pow;
    head_check head;
    std::optional<int> min_digits;
    bool min_digits_met() const;
    bool passed() const { return coe.passed() && pow.passed() && head.passed() && min_digits_met(); }
};

// Throws coefficients_file_error when the term table lists a term twice (the
// powers matrix would be singular) or a dividing factor is zero or not finite.
check_report check_exact(const coefficients_view& file, const check_options& options = {});

std::string format_check_report(const coefficients_view& file, const check_report& report);

}  // namespace tavrick::brenlow
