/*
 * Builds the characters of one I, F or E field from a value whose rounding is already done. Real
 * digits are read as 0.d1d2d3... times ten to the exponent, so 3.142 has the digits 3142 and
 * exponent 1. The F and E routines first work out the spare positions and return a field of stars
 * when the value does not fit. A result has exactly the requested width, except for an integer
 * with width zero.
 */
#include "run/report/numeric_edit.hpp"

namespace tavrick {
namespace {

std::string stars(std::int32_t width) { return std::string(width > 0 ? width : 0, '*'); }

// The length test must come first, because the subtraction below is unsigned and would wrap for a
// text longer than the field.
std::string right_justified(const std::string& s, std::int32_t width) {
    if (static_cast<std::int64_t>(s.size()) > width) return stars(width);
    return std::string(width - s.size(), ' ') + s;
}

// Digit i (from 1) of the field; positions past the 34 generated ones are 0.
char digit_at(const quad_digit_string& ds, std::int64_t i) {
    return (i >= 1 && i <= 34) ? ds.digits[i - 1] : '0';
}

// INF and NaN in place of the digits; an infinity keeps its sign.
std::string edit_special(const real_for_edit& v, std::int32_t width) {
    if (v.what == real_for_edit::kind::nan) return right_justified("NaN", width);
    return right_justified(v.negative ? "-INF" : "INF", width);
}

}  // namespace

std::string edit_integer(std::int64_t value, std::int32_t width, std::int32_t min_digits) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest 64-bit
    // integer, whose positive counterpart does not fit in std::int64_t.
    std::uint64_t magnitude = negative ? 0u - static_cast<std::uint64_t>(value)
                                       : static_cast<std::uint64_t>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10u));
        magnitude /= 10u;
    } while (magnitude != 0u);
    if (min_digits == 0 && value == 0) digits.clear();  // I.0 of zero shows blanks only
    // Zeros go in before the sign, so they stand between it and the digits: -7 in I5.3 becomes
    // 007, then -007, then a blank and -007.
    if (min_digits > 0 && static_cast<std::int32_t>(digits.size()) < min_digits)
        digits.insert(0, static_cast<std::size_t>(min_digits) - digits.size(), '0');
    if (negative) digits.insert(digits.begin(), '-');
    if (width == 0) return digits;  // a width of zero: as many positions as needed
    return right_justified(digits, width);
}

std::string edit_fixed(const real_for_edit& v, std::int32_t width, std::int32_t decimals) {
    if (v.what != real_for_edit::kind::finite) return edit_special(v, width);
    const std::int64_t w = width, d = decimals;
    const std::int64_t wp = v.negative ? w - 1 : w;
    // For 3.142 in F8.3, s = 8 - 3 - 1 = 4 and e = 1, giving 3 blanks, "3", the point and "142". A
    // minus sign has already been taken out of wp.
    const std::int64_t s = wp - d - 1;  // spare positions left of the point
    const std::int64_t e = v.digits.exponent;
    const std::string sign = v.negative ? "-" : "";
    std::string out;
    if (e >= 1) {
        if (s < e) return stars(width);
        out.assign(static_cast<std::size_t>(s - e), ' ');
        out += sign;
        for (std::int64_t i = 1; i <= e; ++i) out.push_back(digit_at(v.digits, i));
        out.push_back('.');
        for (std::int64_t i = e + 1; i <= e + d; ++i) out.push_back(digit_at(v.digits, i));
        return out;
    }
    if (s < 0) return stars(width);
    // The zero before the point is optional: 0.5 in F4.3 has s = 0 and prints as .500, while F5.3
    // gives 0.500.
    if (s > 0) out.assign(static_cast<std::size_t>(s - 1), ' ');
    out += sign;
    if (s > 0) out.push_back('0');
    out.push_back('.');
    // For -0.05 in F6.2, e = -1 and d = 2, so n = 1: one zero and then the digit 5 follow the
    // point. When n is below 1 only zeros follow, but a negative value keeps its minus sign.
    const std::int64_t n = e + d;  // significant digits the field shows
    if (n >= 1) {
        out.append(static_cast<std::size_t>(-e), '0');
        for (std::int64_t i = 1; i <= n; ++i) out.push_back(digit_at(v.digits, i));
    } else {
        out.append(static_cast<std::size_t>(d), '0');  // too small for any digit to show
    }
    return out;
}

std::string edit_exponent(const real_for_edit& v, std::int32_t width, std::int32_t decimals) {
    if (v.what != real_for_edit::kind::finite) return edit_special(v, width);
    const std::int64_t w = width, d = decimals;
    const std::int64_t wp = v.negative ? w - 1 : w;
    // The 5 covers the point and four exponent characters. 1234 in E12.4 has g = 3 and prints as
    // two blanks and 0.1234E+04.
    const std::int64_t g = wp - d - 5;
    if (g < 0) return stars(width);
    const std::int64_t x = v.digits.exponent;
    const std::int64_t ax = x < 0 ? -x : x;
    if (ax > 999) return stars(width);
    std::string exponent;
    const char xsign = x < 0 ? '-' : '+';
    if (ax <= 99) {
        exponent = {'E', xsign, static_cast<char>('0' + ax / 10), static_cast<char>('0' + ax % 10)};
    } else {
        // A three-digit exponent drops the letter E, so the exponent part stays four characters
        // long.
        exponent = {xsign, static_cast<char>('0' + ax / 100), static_cast<char>('0' + ax / 10 % 10),
                    static_cast<char>('0' + ax % 10)};
    }
    std::string out;
    if (g > 0) out.assign(static_cast<std::size_t>(g - 1), ' ');
    if (v.negative) out.push_back('-');
    if (g > 0) out.push_back('0');
    out.push_back('.');
    for (std::int64_t i = 1; i <= d; ++i) out.push_back(digit_at(v.digits, i));
    out += exponent;
    return out;
}

}  // namespace tavrick
