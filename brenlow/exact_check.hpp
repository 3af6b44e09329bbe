// How far a file's matrices are from the exact ones. The powers matrix is, up
// to the ordering the term table gives, the Kronecker product of one-variable
// Vandermonde matrices on the nodes (2n - m)/m, so its inverse is the Kronecker
// product of the exact one-variable inverses: every entry is a product of nVT
// small rationals, and the whole check is O(nCT^2).
#pragma once

#include <cstdint>
#include <string>

#include "export/coefficients_file.hpp"

namespace tavrick::brenlow {

inline constexpr int exit_check_failed = 3;

struct matrix_check {
    // Of the unscaled matrix: the file's value divided by its dividing factor.
    double max_abs_error = 0;
    std::int64_t abs_row = 0, abs_col = 0;
    // Over the entries whose exact value is not zero.
    double max_rel_error = 0;
    std::int64_t rel_row = 0, rel_col = 0;
    // Entries exactly zero that the file holds as nonzero, and infinite or NaN ones.
    std::int64_t zero_held_nonzero = 0;
    std::int64_t non_finite = 0;
    // Exact class: scaled values whose nearest integer is not the exact value
    // (or whose exact scaled value is no integer at all), with the first one.
    bool integers_checked = false;
    std::int64_t not_rounding = 0;
    std::int64_t bad_row = 0, bad_col = 0;
    std::string bad_file_value, bad_exact_value;

    // Correct significant digits of the worst entry; -1 when all are exact.
    int correct_digits() const;
    bool passed() const { return non_finite == 0 && not_rounding == 0; }
};

struct check_report {
    matrix_check coe;
    matrix_check pow;
    bool passed() const { return coe.passed() && pow.passed(); }
};

// Throws coefficients_file_error when the term table lists a term twice (the
// powers matrix would be singular) or a dividing factor is zero or not finite.
check_report check_exact(const coefficients_view& file);

std::string format_check_report(const coefficients_view& file, const check_report& report);

}  // namespace tavrick::brenlow
