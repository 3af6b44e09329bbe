#include "brenlow/csv_number.hpp"

#include <cmath>
#include <cstring>

namespace tavrick::brenlow {

namespace {

std::size_t format_non_finite(double hi, char* out) {
    const char* text = std::isnan(hi) ? "nan" : (hi < 0 ? "-inf" : "inf");
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return n;
}

// Exact sum s + e of two binary64 values.
void two_sum(double a, double b, double& s, double& e) {
    s = a + b;
    const double bb = s - a;
    e = (a - (s - bb)) + (b - bb);
}

// Integer part of |v| for a whole number v below 2^126.
unsigned __int128 whole_magnitude(double v) {
    return static_cast<unsigned __int128>(std::fabs(v));
}

}  // namespace

std::size_t format_quad_value(quad q, char* out) {
    if (!std::isfinite(q.hi)) return format_non_finite(q.hi, out);
    if (q.hi == 0.0 && q.lo == 0.0) {
        out[0] = '0';
        return 1;
    }
    const quad_digit_string d = quad_digits(q, csv_significant_digits, false);
    return format_significant_digits(q.hi < 0, d.digits, csv_significant_digits, d.exponent, out);
}

std::size_t format_significant_digits(bool negative, const char* digits, int count, int exponent, char* out) {
    int n = count;
    while (n > 1 && digits[n - 1] == '0') --n;
    const int e = exponent;  // value = 0.d1d2... x 10^e
    char* p = out;
    if (negative) *p++ = '-';
    if (e >= -3 && e <= 32) {
        if (e <= 0) {
            *p++ = '0';
            *p++ = '.';
            for (int i = 0; i < -e; ++i) *p++ = '0';
            std::memcpy(p, digits, static_cast<std::size_t>(n));
            p += n;
        } else if (e >= n) {
            std::memcpy(p, digits, static_cast<std::size_t>(n));
            p += n;
            for (int i = n; i < e; ++i) *p++ = '0';
        } else {
            std::memcpy(p, digits, static_cast<std::size_t>(e));
            p += e;
            *p++ = '.';
            std::memcpy(p, digits + e, static_cast<std::size_t>(n - e));
            p += n - e;
        }
    } else {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, static_cast<std::size_t>(n - 1));
            p += n - 1;
        }
        int x = e - 1;
        *p++ = 'e';
        *p++ = x < 0 ? '-' : '+';
        if (x < 0) x = -x;
        char tmp[8];
        int k = 0;
        do {
            tmp[k++] = static_cast<char>('0' + x % 10);
            x /= 10;
        } while (x > 0);
        if (k < 2) tmp[k++] = '0';
        while (k > 0) *p++ = tmp[--k];
    }
    return static_cast<std::size_t>(p - out);
}

std::size_t format_nearest_integer(quad q, char* out) {
    // A file's bytes may hold any low part: one that is not finite, or too
    // large for the 128-bit sum below, is printed as the value instead.
    if (!std::isfinite(q.hi) || !(std::fabs(q.hi) < 0x1p125) || !(std::fabs(q.lo) < 0x1p120))
        return format_quad_value(q, out);
    // hi = a + f with a whole and |f| <= 1/2 exactly; the value is a + (f + lo),
    // and f + lo is resolved exactly, so a rounding step never decides the integer.
    const double a = std::nearbyint(q.hi);
    double s, err;
    two_sum(q.hi - a, q.lo, s, err);
    double r = std::nearbyint(s);
    if (std::fabs(s - r) == 0.5) {
        // A tie of the rounded sum: the exact remainder err says which way, and
        // a true half goes away from zero of the whole value.
        if (err > 0) r = std::ceil(s);
        else if (err < 0) r = std::floor(s);
        else r = (a > 0 || (a == 0 && s > 0)) ? std::ceil(s) : std::floor(s);
    }
    // Sum of a (|a| < 2^125) and the small r, as a signed 128-bit integer.
    const bool a_negative = a < 0;
    const __int128 a_int = a_negative ? -static_cast<__int128>(whole_magnitude(a)) : static_cast<__int128>(whole_magnitude(a));
    const __int128 v = a_int + static_cast<__int128>(r);
    unsigned __int128 m = v < 0 ? static_cast<unsigned __int128>(-v) : static_cast<unsigned __int128>(v);
    char tmp[48];
    int k = 0;
    do {
        tmp[k++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
    } while (m > 0);
    char* p = out;
    if (v < 0) *p++ = '-';
    while (k > 0) *p++ = tmp[--k];
    return static_cast<std::size_t>(p - out);
}

std::string quad_text(quad q) {
    char buf[csv_number_max_chars];
    return std::string(buf, format_quad_value(q, buf));
}

}  // namespace tavrick::brenlow
