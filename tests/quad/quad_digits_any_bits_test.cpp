// Digits of quads whose bits no operation produces (a zero hi with a non-zero
// lo, subnormal parts, non-finite lo) and of values a hair below a power of
// ten: no undefined step, and every row its own expected digits (or INF /
// NaN) and exponent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "quad/number/quad.hpp"

namespace tavrick {
namespace {

struct odd_bits_case {
    const char* name;
    quad value;
    // The first four characters: digits, or "INF" / "NaN" for a value that is
    // not finite (then the whole text is the word and blanks).
    const char* leading;
    std::int32_t exponent;
};

const double nan_value = std::numeric_limits<double>::quiet_NaN();
const double inf_value = std::numeric_limits<double>::infinity();

const odd_bits_case odd_bits_cases[] = {
    {"zero hi, lo five", {0.0, 5.0}, "5000", 1},
    {"zero hi, lo minus a quarter", {0.0, -0.25}, "2500", 0},
    {"negative zero hi, tiny lo", {-0.0, 1e-300}, "1000", -299},
    {"lo far above hi", {1e-300, 1e300}, "1000", 301},
    // Below the binary64 range of 10^k the slots read as 0; the exponent is
    // still the value's decade (4.9e-324 = 0.49e-323).
    {"subnormal hi", {4.9406564584124654e-324, 0.0}, "0000", -323},
    {"zero hi, subnormal lo", {0.0, -4.9406564584124654e-324}, "0000", -323},
    // A non-finite low part makes the value itself non-finite.
    {"finite hi, NaN lo", {1.0, nan_value}, "NaN", 0},
    {"finite hi, infinite lo", {1.0, inf_value}, "INF", 0},
    {"zero hi, NaN lo", {0.0, nan_value}, "NaN", 0},
    {"zero hi, infinite lo", {0.0, -inf_value}, "INF", 0},
    // Normalised values just below a power of ten, the deficit beyond the
    // 35 digit slots: no slot may keep the 10 it starts with.
    {"ten less a deficit beyond the slots", {10.0, -1e-40}, "1000", 2},
    {"one less a deficit beyond the slots", {1.0, -0x1p-130}, "1000", 1},
    {"ten less a deficit within the slots", {10.0, -1e-20}, "9999", 1},
};

TEST(QuadDigitsAnyBits, NoUndefinedStepAndPlainValuesKeepTheirDigits) {
    for (const odd_bits_case& c : odd_bits_cases) {
        for (const bool fixed : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (fixed ? ", fixed" : ", significant digits"));
            const quad_digit_string s = quad_digits(c.value, 30, fixed);
            const std::string digits(s.digits, sizeof s.digits);
            const std::string leading(c.leading);
            if (leading == "INF" || leading == "NaN") {
                EXPECT_EQ(digits, leading + std::string(31, ' '));
            } else {
                EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
                EXPECT_EQ(digits.substr(0, 4), leading);
            }
            EXPECT_EQ(s.exponent, c.exponent);
        }
    }
}

}  // namespace
}  // namespace tavrick
