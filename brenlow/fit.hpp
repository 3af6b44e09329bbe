// Fitting: the coefficients of the polynomial that takes given values at a
// file's sample points (the rows of Pow, in the term table's order).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

// One value per line, read exactly (read_number_rows: an optional header,
// decimals of any length or fractions p/q), as many as the file has sample
// points. Throws coefficients_file_error naming the file, and the line where
// there is one.
std::vector<mpq_class> read_values(const std::string& path, std::size_t expected_count);

// The exact coefficients, one per term in the term table's order: the one-
// variable exact inverses applied along one variable at a time.
std::vector<mpq_class> exact_fit(const coefficients_view& file, const std::vector<mpq_class>& values);

// What the file's own Coe gives in quad: for each term i, the sum over the
// points j = 1..nCT in that order of (Coe x CoeDiv)(i, j) times the value's
// nearest quad, divided by CoeDiv at the end.
std::vector<quad> quad_fit(const coefficients_view& file, const std::vector<mpq_class>& values);

}  // namespace tavrick::brenlow
