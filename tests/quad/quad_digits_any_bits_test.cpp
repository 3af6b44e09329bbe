// Digits of quads whose bits no operation produces (a zero hi with a non-zero
// lo, subnormal parts, non-finite lo) and of values a hair below a power of
// ten: no undefined step, only digit characters, and where the value is plain
// the digits are its own.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quad/quad.hpp"

namespace tavrick {
namespace {

struct odd_bits_case {
    const char* name;
    quad value;
    const char* leading_digits;  // nullptr: only digit characters are required
    std::int32_t exponent;
};

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf_value = std::numeric_limits<double>::infinity();

const odd_bits_case odd_bits_cases[] = {
    {"zero hi, lo five", {0.0, 5.0}, "5000", 1},
    {"zero hi, lo minus a quarter", {0.0, -0.25}, "2500", 0},
    {"negative zero hi, tiny lo", {-0.0, 1e-300}, "1000", -299},
    {"subnormal hi", {4.9406564584124654e-324, 0.0}, nullptr, 0},
    {"zero hi, subnormal lo", {0.0, -4.9406564584124654e-324}, nullptr, 0},
    {"finite hi, NaN lo", {1.0, nan_value}, nullptr, 0},
    {"finite hi, infinite lo", {1.0, inf_value}, nullptr, 0},
    {"zero hi, NaN lo", {0.0, nan_value}, nullptr, 0},
    {"zero hi, infinite lo", {0.0, -inf_value}, nullptr, 0},
    {"lo far above hi", {1e-300, 1e300}, nullptr, 0},
    // Normalised values just below a power of ten, the deficit beyond the
    // 35 digit slots: no slot may keep the 10 it starts with.
    {"ten less a deficit beyond the slots", {10.0, -1e-40}, "1000", 2},
    {"one less a deficit beyond the slots", {1.0, -0x1p-130}, "1000", 1},
    {"ten less a deficit within the slots", {10.0, -1e-20}, "9999", 1},
};

TEST(QuadDigitsAnyBits, NoUndefinedStepAndPlainValuesKeepTheirDigits) {
    for (const odd_bits_case& c : odd_bits_cases) {
        for (const bool fixed : {false, true}) {
            const quad_digit_string s = quad_digits(c.value, 30, fixed);
            const std::string digits(s.digits, sizeof s.digits);
            if (c.leading_digits != nullptr && !fixed) {
                EXPECT_EQ(digits.substr(0, 4), c.leading_digits) << c.name;
                EXPECT_EQ(s.exponent, c.exponent) << c.name;
            }
            if (c.leading_digits != nullptr) {
                EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << c.name;
            }
        }
    }
}

}  // namespace
}  // namespace tavrick
