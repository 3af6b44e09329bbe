// Quads as CSV text: all the digits a quad carries, or the exact integer an
// exact-class value stands for. Both write into a caller's buffer, no allocation.
#pragma once

#include <cstddef>
#include <string>

#include "quad/number/quad.hpp"

namespace tavrick::brenlow {

// Significant digits printed for a quad: every digit its value can vouch for.
inline constexpr int csv_significant_digits = 32;

// The longest text either function writes.
inline constexpr std::size_t csv_number_max_chars = 48;

// The value with 32 significant digits, trailing zeros dropped: plain notation
// for decimal exponents -4 to 31, else d.ddd...e+XX; "nan", "inf", "-inf".
std::size_t format_quad_value(quad q, char* out);

// The layout of format_quad_value for any significant digits: the value
// 0.d1d2...dcount x 10^exponent (d1 not 0), trailing zeros dropped.
std::size_t format_significant_digits(bool negative, const char* digits, int count, int exponent, char* out);

// The integer nearest to hi + lo (a half goes away from zero), exactly;
// magnitudes beyond 2^125 and non-finite values fall back to format_quad_value.
std::size_t format_nearest_integer(quad q, char* out);

// format_quad_value as a string, for messages.
std::string quad_text(quad q);

}  // namespace tavrick::brenlow
