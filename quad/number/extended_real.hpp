// A real beyond the binary64 range (an extended determinant) and its digits.
#pragma once

#include <cstdint>

#include "quad/number/quad.hpp"

namespace tavrick {

// The value mantissa x 2^exponent2, with a normal mantissa.
struct extended_real {
    quad mantissa;
    std::int64_t exponent2;
};

// Digits of an extended real under the contract of quad_digits, rounded
// exactly in decimal (nearest, ties away from zero).
quad_digit_string extended_digits(const extended_real& value, std::int32_t ndig, bool fixed);

}  // namespace tavrick
