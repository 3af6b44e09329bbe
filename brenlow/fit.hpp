// Fitting: the coefficients of the polynomial that takes given values at a
// file's sample points (the rows of Pow, in the term table's order).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gmpxx.h>

#include "export/coefficients_file.hpp"

namespace tavrick::brenlow {

// Reads one value per line, exactly: decimal numbers of any length
// ([sign] digits [. digits] [e|E [sign] digits]) or fractions p/q. The first
// line may be a header (any text that is not a number); blank lines may end
// the file. Throws coefficients_file_error naming the file and the line.
std::vector<mpq_class> read_values(const std::string& path, std::size_t expected_count);

// The exact number a text stands for; false when it is none of the forms above.
bool parse_exact_number(const std::string& text, mpq_class& value);

// The exact coefficients, one per term in the term table's order: the one-
// variable exact inverses applied along one variable at a time.
std::vector<mpq_class> exact_fit(const coefficients_view& file, const std::vector<mpq_class>& values);

// What the file's own Coe gives in quad: for each term i, the sum over the
// points j = 1..nCT in that order of (Coe x CoeDiv)(i, j) times the value's
// nearest quad, divided by CoeDiv at the end.
std::vector<quad> quad_fit(const coefficients_view& file, const std::vector<mpq_class>& values);

// value rounded once to 32 significant decimal digits (a half away from zero),
// in the layout of brenlow's other 32-digit numbers.
std::string decimal_text(const mpq_class& value);

}  // namespace tavrick::brenlow
