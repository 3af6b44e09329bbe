// Evaluating a fitted polynomial exactly at any points: the coefficients as
// --fit writes them, the points one per line.
#pragma once

#include <string>
#include <vector>

#include <gmpxx.h>

#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

struct polynomial_term {
    std::vector<int> powers;  // one per variable
    mpq_class coefficient;
};

// Rows of nVT powers and a coefficient, each power within its variable's
// order. Throws coefficients_file_error naming the file and the line.
std::vector<polynomial_term> read_polynomial(const std::string& path, const coefficients_view& file);

// The exact value of the polynomial at a point of nVT coordinates.
mpq_class evaluate(const std::vector<polynomial_term>& terms, const std::vector<mpq_class>& point);

}  // namespace tavrick::brenlow
