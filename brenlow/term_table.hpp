// The term table of a coefficients file as the tensor grid it must be: every
// combination of powers listed exactly once, or the powers matrix is singular.
// The converter and the exact check refuse a file through this one test.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

// The powers of each term, term c's at (c - 1) * nVT + (v - 1); throws
// coefficients_file_error naming the first term listed twice.
std::vector<int> checked_term_powers(const coefficients_view& file);

// The same test on powers already at hand, laid out as above, each within its
// variable's order in the head.
void check_terms_listed_once(const coefficients_head& head, std::span<const std::int32_t> powers);

}  // namespace tavrick::brenlow
