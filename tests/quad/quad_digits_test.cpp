// Decimal digits of quads: generation by truncation, the signed-digit repair,
// and rounding at the position the caller's field shows.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "quad/number/quad.hpp"

namespace tavrick {
namespace {

// Both integers convert exactly and the division runs in quad arithmetic. A binary64 literal such
// as 0.006 would turn to noise after some 16 digits, and the longer prefixes below would fail. den
// must not be zero.
quad ratio(std::int32_t num, std::int32_t den) { return quad_div(quad_from_int(num), quad_from_int(den)); }

// head followed by n copies of fill.
std::string run(const char* head, std::size_t n, char fill) {
    std::string s(head);
    s.append(n, fill);
    return s;
}

std::string digits_of(const quad_digit_string& d) { return std::string(d.digits, sizeof d.digits); }

struct digits_case {
    const char* name;
    quad x;
    // Counts significant digits when fixed is false and decimal places when it is true.
    std::int32_t ndig;
    bool fixed;
    std::string prefix;  // the leading digits that must stand as given
    std::int32_t exponent;
};

TEST(QuadDigits, Examples) {
    const std::string zeros(34, '0');
    // The exponent puts the point before the first digit: 123.46 is 0.12346 * 10^3, so the digits
    // start 12346 and the exponent is 3. Rounding does not clear what follows: two thirds to 5
    // significant gives 66667, then a 0, then the old sixes. The sign does not appear in the
    // digits.
    const digits_case cases[] = {
        {"zero", quad_zero, 5, false, zeros, 0},
        {"negative zero", quad{-0.0, 0.0}, 5, true, zeros, 0},
        {"one, 3 significant", quad_one, 3, false, run("1", 33, '0'), 1},
        {"0.006 to 2 places rounds into a carry", ratio(6, 1000), 2, true, run("1", 29, '0'), -1},
        {"0.00096 to 2 places rounds nothing", ratio(96, 100000), 2, true, run("96", 28, '0'), -3},
        {"10 less 1e-20 borrows back", quad{10.0, -1.0e-20}, 33, false,
         run("999999999999999999999", 13, '0'), 1},
        {"one third", ratio(1, 3), 40, false, std::string(31, '3'), 0},
        {"two thirds to 5 significant", ratio(2, 3), 5, false, "6666706666666666666666666666", 0},
        {"-123.456 to 2 places", ratio(-123456, 1000), 2, true, "1234600000000000000000000000", 3},
        {"-123.456 to 3 places", ratio(-123456, 1000), 3, true, "1234560000000000000000000000", 3},
        {"9.9996 to 3 significant carries out", ratio(99996, 10000), 3, false, "1000600000000000000000000000", 2},
        {"negative field width rounds nothing", ratio(5, 10000), 1, true, "5000000000000000000000000000", -3},
        {"1e300", quad_powi(quad_from_int(10), 300), 5, false, run("1", 29, '0'), 301},
        {"1e-300", quad_powi(quad_from_int(10), -300), 5, false, run("1", 29, '0'), -299},
        {"1e-20", quad_1e_minus_20, 5, false, run("1", 30, '0'), -19},
        // A power of ten with a low part too small to reach any slot: the
        // first slot holds 10 and nothing below it borrows.
        {"one less 1e-40", quad{1.0, -1.0e-40}, 5, false, run("1", 33, '0'), 1},
        {"1000 less 1e-37", quad{1000.0, -1.0e-37}, 5, false, run("1", 33, '0'), 4},
        {"one less 1e-30", quad{1.0, -1.0e-30}, 40, false, std::string(30, '9'), 0},
    };
    for (const digits_case& c : cases) {
        SCOPED_TRACE(c.name);
        const quad_digit_string d = quad_digits(c.x, c.ndig, c.fixed);
        const std::string got = digits_of(d);
        // Just the prefix is compared, since the last slots of an inexact quotient such as 1/3 are
        // not pinned down by the case.
        EXPECT_EQ(got.substr(0, c.prefix.size()), c.prefix) << got;
        EXPECT_EQ(d.exponent, c.exponent);
        // The whole text is searched, tail included: a slot left at 10 or below zero would not
        // come out as a digit character.
        EXPECT_EQ(got.find_first_not_of("0123456789"), std::string::npos) << got;
    }
}

TEST(QuadDigits, InfinityAndNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        quad x;
        const char* letters;
    } cases[] = {
        {quad{inf, 0.0}, "INF"},
        {quad{-inf, 0.0}, "INF"},
        {quad{std::numeric_limits<double>::quiet_NaN(), 0.0}, "NaN"},
    };
    // Minus infinity gives the same letters as plus infinity, so a caller has to take the sign
    // from the quad.
    for (const auto& c : cases) {
        const quad_digit_string d = quad_digits(c.x, 5, false);
        EXPECT_EQ(digits_of(d), run(c.letters, 31, ' '));
        EXPECT_EQ(d.exponent, 0);
    }
}

}  // namespace
}  // namespace tavrick
