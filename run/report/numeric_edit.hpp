// The characters of one numeric field: I, F and E editing.
#pragma once

#include <cstdint>
#include <string>

#include "quad/number/quad.hpp"

namespace tavrick {

// Iw (min_digits < 0) and Iw.m.
std::string edit_integer(std::int64_t value, std::int32_t width, std::int32_t min_digits);

// What an F or E field needs to know of a real item: its class, its sign and,
// for a finite non-zero value, the digits rounded for the field.
struct real_for_edit {
    enum class kind { finite, infinite, nan } what = kind::finite;
    bool negative = false;
    quad_digit_string digits{};
};

std::string edit_fixed(const real_for_edit& v, std::int32_t width, std::int32_t decimals);
std::string edit_exponent(const real_for_edit& v, std::int32_t width, std::int32_t decimals);

}  // namespace tavrick
