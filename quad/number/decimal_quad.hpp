// Exact conversion of a decimal number to the nearest quad.
#pragma once

#include <cstdint>
#include <string_view>

#include "quad/number/quad.hpp"

namespace tavrick {

// digits: the significant decimal digits (no sign, no point), at least one;
// the value is (negative ? -1 : 1) * digits * 10^exponent10. The high part is
// the binary64 nearest the value and the low part the binary64 nearest the
// rest. Returns false when the value lies beyond the binary64 range.
bool decimal_to_quad(std::string_view digits, std::int64_t exponent10, bool negative, quad& out);

}  // namespace tavrick
