// Decimal digit generation for printing quads: the digits are peeled off one
// at a time by truncation, repaired where a slot came out negative, and then
// rounded at the position the caller's field shows.
#include <cmath>
#include <cstring>

#include "quad/number/quad.hpp"

namespace tavrick {

bool special_digits(quad x, quad_digit_string& out) {
    if (x.hi == 0.0 && x.lo == 0.0) {
        std::memset(out.digits, '0', sizeof out.digits);
        out.exponent = 0;
        return true;
    }
    if (!std::isfinite(x.hi)) {
        std::memset(out.digits, ' ', sizeof out.digits);
        std::memcpy(out.digits, std::isinf(x.hi) ? "INF" : "NaN", 3);
        out.exponent = 0;
        return true;
    }
    return false;
}

quad_digit_string quad_digits(quad x, std::int32_t ndig, bool fixed) {
    quad_digit_string out{};
    if (special_digits(x, out)) return out;
    // Every operation returns a normalised quad, which this exact two-sum
    // leaves bit for bit as it is. Other bits (a zero hi under a non-zero lo,
    // a lo above hi) get the normalised form of their value, so that the
    // scale below comes from a non-zero finite hi and the digits are digits.
    {
        const double s = x.hi + x.lo;
        const double v = s - x.hi;
        x = quad{s, (x.hi - (s - v)) + (x.lo - v)};
    }
    if (special_digits(x, out)) return out;

    const quad ten{10.0, 0.0};
    quad y = quad_abs(x);
    std::int32_t k = static_cast<std::int32_t>(std::floor(std::log10(std::fabs(y.hi))));
    y = quad_div(y, quad_powi(ten, k));
    if (quad_sub(y, ten).hi >= 0.0) {
        y = quad_div(y, ten);
        k = k + 1;
    } else if (quad_sub(y, quad_one).hi < 0.0) {
        y = quad_mul(y, ten);
        k = k - 1;
    }
    std::int32_t exponent = k + 1;

    int d[35];
    for (int i = 0; i < 35; ++i) {
        // Outside the binary64 range of 10^k (subnormal input) y is no longer a
        // digit; such slots read as 0 instead of an undefined conversion.
        d[i] = std::fabs(y.hi) < 1.0e9 ? static_cast<int>(std::trunc(y.hi)) : 0;
        y = quad_mul(quad_sub(y, quad{static_cast<double>(d[i]), 0.0}), ten);
    }
    for (int i = 34; i >= 1; --i) {
        if (d[i] < 0) {
            d[i - 1] -= 1;
            d[i] += 10;
        }
    }
    // A slot can also come out as 10: a power of ten with a tiny negative low
    // part puts 10 in the first slot, and when the negative rest never reaches
    // a whole unit within the slots there is nothing to borrow it back. Carry
    // such slots on so that every slot is a digit; a 10 left in the first slot
    // moves the digits one place right and raises the exponent.
    for (int i = 34; i >= 1; --i) {
        if (d[i] > 9) {
            d[i - 1] += 1;
            d[i] -= 10;
        }
    }
    if (d[0] > 9) {
        for (int i = 34; i >= 2; --i) d[i] = d[i - 1];
        d[1] = d[0] - 10;
        d[0] = 1;
        exponent += 1;
    }

    std::int64_t p = static_cast<std::int64_t>(ndig) + 1 + (fixed ? exponent : 0);
    if (p > 0) {
        if (p > 34) p = 34;
        if (d[p - 1] >= 5) {
            d[p - 1] = 0;
            std::int64_t i = p - 2;
            for (;;) {
                if (i < 0) {
                    d[0] = 1;
                    exponent += 1;
                    break;
                }
                d[i] += 1;
                if (d[i] != 10) break;
                d[i] = 0;
                --i;
            }
        }
    }

    for (int i = 0; i < 34; ++i) out.digits[i] = static_cast<char>('0' + d[i]);
    out.exponent = exponent;
    return out;
}

}  // namespace tavrick
