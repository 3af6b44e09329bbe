#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "brenlow/csv_number.hpp"

namespace tavrick::brenlow {
namespace {

std::string value_text(quad q) {
    char buf[csv_number_max_chars];
    return std::string(buf, format_quad_value(q, buf));
}

std::string integer_text(quad q) {
    char buf[csv_number_max_chars];
    return std::string(buf, format_nearest_integer(q, buf));
}

struct text_case {
    quad q;
    const char* text;
};

TEST(CsvNumber, PrintsAQuadWithItsSignificantDigits) {
    const double inf = std::numeric_limits<double>::infinity();
    const text_case cases[] = {
        {{0.0, 0.0}, "0"},
        {{-0.0, 0.0}, "0"},
        {{1.0, 0.0}, "1"},
        {{-1.0, 0.0}, "-1"},
        {{0.5, 0.0}, "0.5"},
        {{-0.0625, 0.0}, "-0.0625"},
        {{1234.5, 0.0}, "1234.5"},
        // Binary values print exactly; plain notation down to 10^-4 and up to 32 digits.
        {{0x1p-12, 0.0}, "0.000244140625"},
        // The scaling by 10^-5 leaves its trace in the 32nd digit, 2e-32 relative.
        {{0x1p-14, 0.0}, "6.1035156249999999999999999999998e-05"},
        {{-0x1p-20, 0.0}, "-9.5367431640625e-07"},
        {{0x1p103, 0.0}, "10141204801825835211973625643008"},
        {{0x1p110, 0.0}, "1.298074214633706907132624082305e+33"},
        // The binary64 nearest 10^-4 is not 10^-4, and its digits show it.
        {{1e-4, 0.0}, "0.00010000000000000000479217360238593"},
        {{std::nan(""), 0.0}, "nan"},
        {{inf, 0.0}, "inf"},
        {{-inf, 0.0}, "-inf"},
        // The quad nearest 1/3 and 2^-106 above 1: digits a binary64 cannot hold.
        {quad_div(quad_one, quad_from_int(3)), "0.33333333333333333333333333333333"},
        {{1.0, 0x1p-100}, "1.0000000000000000000000000000008"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(value_text(c.q), c.text);
    }
}

TEST(CsvNumber, PrintsTheNearestIntegerExactly) {
    const text_case cases[] = {
        {{0.0, 0.0}, "0"},
        {{-0.4, 0.0}, "0"},
        {{3.0, -1e-20}, "3"},
        {{2.5, 0.0}, "3"},
        {{-2.5, 0.0}, "-3"},
        {{0.5, -1e-17}, "0"},
        {{0.5, 1e-17}, "1"},
        {{-0.5, 1e-17}, "0"},
        {{79.99999999999999, 0.0}, "80"},
        {{0x1p60, -0.5}, "1152921504606846976"},
        {{0x1p60, -0.75}, "1152921504606846975"},
        {{0x1p60, 0.5}, "1152921504606846977"},
        {{0x1p100, 3.0}, "1267650600228229401496703205379"},
        {{-0x1p100, -3.0}, "-1267650600228229401496703205379"},
        // Beyond what 128 bits hold, or not a number: the digits instead.
        {{0x1p126, 0.0}, "8.5070591730234615865843651857942e+37"},
        {{std::nan(""), 0.0}, "nan"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(integer_text(c.q), c.text);
    }
}

// Bits a damaged file may hold: a low part that is not finite or far above
// the high part. The text stays within its buffer and says what it can.
TEST(CsvNumber, NearestIntegerOfAnyLowPart) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const quad odd_bits[] = {{1.0, nan}, {1.0, inf}, {-2.0, -inf}, {0.0, 1e300}, {3.0, -0x1p126}};
    for (const quad q : odd_bits) {
        const std::string text = integer_text(q);
        EXPECT_FALSE(text.empty());
        EXPECT_LE(text.size(), csv_number_max_chars);
    }
}

}  // namespace
}  // namespace tavrick::brenlow
