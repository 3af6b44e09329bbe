/*
 * Checks the decimal digits and exponent produced for a quad mantissa times a power of two. The
 * digits read as a fraction 0.ddd times ten to the exponent, so 1.5 gives 15 and exponent 1. A
 * table drives the rounding cases, and separate tests take values too small for a fixed field,
 * zero, infinity, and a complete written field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/report/record_format.hpp"

namespace tavrick {
namespace {

struct digits_case {
    std::string name;
    extended_real value;
    // Counts significant digits when fixed is false and decimals after the point when it is true.
    // With 30 decimals, 2^-100 = 0.789e-30 rounds up at its first hidden digit to 1e-30, which is
    // digit 1 with exponent -29.
    std::int32_t ndig;
    bool fixed;
    std::string leading;  // the digits that matter; the rest of the 34 must be 0
    std::int32_t exponent;
};

// The low part is what the double nearest 1/3 leaves over; without it the 30-digit cases would go
// wrong after about 16 digits.
const quad third{0.3333333333333333, 1.850371707708594e-17};

TEST(ExtendedDigits, CorrectlyRoundedLeadingDigitsAndExponent) {
    // Expected digits from an independent multi-precision evaluation.
    const std::vector<digits_case> cases = {
        {"2^-1000, 30 digits", {quad_one, -1000}, 30, false, "933263618503218878990089544724", -301},
        {"third * 2^-3000", {third, -3000}, 30, false, "270951620851924514682395935249", -903},
        {"third * 2^3000", {third, 3000}, 30, false, "410077307387039058977186271092", 903},
        {"tie rounds away from zero", {{0.125, 0.0}, 0}, 2, false, "13", 0},
        {"one significant digit", {{0.375, 0.0}, 0}, 1, false, "4", 0},
        {"low part takes part", {{1.0, -0x1p-60}, 0}, 18, false, "999999999999999999", 0},
        {"carry to the next power of ten", {{1.0, -0x1p-60}, 0}, 10, false, "1", 1},
        {"negative mantissa gives the magnitude", {{-1.5, 0.0}, 2}, 3, false, "6", 1},
        {"fixed: decimals after the point", {{1.5, 0.0}, 0}, 30, true, "15", 1},
        {"fixed: first hidden digit rounds up", {quad_one, -100}, 30, true, "1", -29},
    };
    for (const digits_case& c : cases) {
        SCOPED_TRACE(c.name);
        const quad_digit_string d = extended_digits(c.value, c.ndig, c.fixed);
        const std::string got(d.digits, sizeof d.digits);
        const std::string want = c.leading + std::string(34 - c.leading.size(), '0');
        EXPECT_EQ(got, want);
        EXPECT_EQ(d.exponent, c.exponent);
    }
}

TEST(ExtendedDigits, ValueTooSmallForAFixedFieldKeepsItsExponent) {
    // 2^-102 is about 0.197e-30: below half a unit of the 30th decimal, so
    // nothing rounds up and the field shows zero from the exponent alone.
    const quad_digit_string d = extended_digits({quad_one, -102}, 30, true);
    EXPECT_EQ(d.exponent, -30);
    EXPECT_EQ(std::string(d.digits, 4), "1972");
}

TEST(ExtendedDigits, ZeroAndNonFiniteFollowTheQuadContract) {
    const quad_digit_string z = extended_digits({quad_zero, -5000}, 30, false);
    EXPECT_EQ(std::string(z.digits, 34), std::string(34, '0'));
    EXPECT_EQ(z.exponent, 0);
    const quad_digit_string inf = extended_digits({{HUGE_VAL, 0.0}, 0}, 30, false);
    EXPECT_EQ(std::string(inf.digits, 3), "INF");
}

TEST(ExtendedDigits, ThreeDigitExponentInAnE54Field) {
    std::array<char, 80> cl;
    write_internal(cl, "(e54.30,', :Determinant' )", {extended_real{third, -3000}});
    const std::string line(cl.data(), 80);
    // The field is 18 blanks, "0.", 30 digits and "-903", 54 characters in all. A three-digit
    // exponent takes the place of the letter E, as in Fortran output.
    EXPECT_EQ(line.substr(0, 68), std::string(18, ' ') + "0.270951620851924514682395935249-903, :Determinant");
}

}  // namespace
}  // namespace tavrick
