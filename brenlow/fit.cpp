#include "brenlow/fit.hpp"

#include <cctype>
#include <fstream>

#include "brenlow/csv_number.hpp"
#include "brenlow/nearest_quad.hpp"
#include "brenlow/one_variable_exact.hpp"

namespace tavrick::brenlow {

namespace {

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string trimmed(std::string s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

mpz_class power_of_ten(unsigned long k) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, k);
    return p;
}

}  // namespace

bool parse_exact_number(const std::string& text, mpq_class& value) {
    std::string s = text;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    const std::size_t slash = s.find('/');
    if (slash != std::string::npos) {
        const std::string p = s.substr(0, slash), q = s.substr(slash + 1);
        if (!all_digits(p) || !all_digits(q)) return false;
        const mpz_class den(q, 10);  // base 10: a leading 0 is no octal prefix
        if (den == 0) return false;
        value = mpq_class(mpz_class(p, 10), den);
        value.canonicalize();
    } else {
        long exponent = 0;
        const std::size_t e = s.find_first_of("eE");
        if (e != std::string::npos) {
            std::string x = s.substr(e + 1);
            s.resize(e);
            bool x_negative = false;
            if (!x.empty() && (x[0] == '+' || x[0] == '-')) {
                x_negative = x[0] == '-';
                x.erase(0, 1);
            }
            if (!all_digits(x) || x.size() > 6) return false;
            exponent = std::stol(x) * (x_negative ? -1 : 1);
        }
        const std::size_t point = s.find('.');
        std::string whole = s, fraction;
        if (point != std::string::npos) {
            whole = s.substr(0, point);
            fraction = s.substr(point + 1);
        }
        if (whole.empty() && fraction.empty()) return false;
        if ((!whole.empty() && !all_digits(whole)) || (!fraction.empty() && !all_digits(fraction))) return false;
        const mpz_class digits((whole.empty() ? "0" : whole) + fraction, 10);
        exponent -= static_cast<long>(fraction.size());
        if (exponent >= 0) {
            value = mpq_class(digits * power_of_ten(static_cast<unsigned long>(exponent)));
        } else {
            value = mpq_class(digits, power_of_ten(static_cast<unsigned long>(-exponent)));
            value.canonicalize();
        }
    }
    if (negative) value = -value;
    return true;
}

std::vector<mpq_class> read_values(const std::string& path, std::size_t expected_count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw coefficients_file_error("cannot open " + path);
    std::vector<mpq_class> values;
    values.reserve(expected_count);
    std::string line;
    std::size_t line_number = 0, blank_from = 0;
    while (std::getline(in, line)) {
        ++line_number;
        const std::string text = trimmed(line);
        if (text.empty()) {
            if (blank_from == 0) blank_from = line_number;
            continue;
        }
        if (blank_from != 0)
            throw coefficients_file_error(path + " line " + std::to_string(blank_from) +
                                          ": an empty line before more values");
        mpq_class v;
        if (!parse_exact_number(text, v)) {
            // A first line that does not begin like a number is a header.
            const char first = text[0];
            if (line_number == 1 && !std::isdigit(static_cast<unsigned char>(first)) && first != '+' && first != '-' &&
                first != '.')
                continue;
            throw coefficients_file_error(path + " line " + std::to_string(line_number) + ": \"" + text.substr(0, 60) +
                                          "\" is not a number (decimal, with an optional exponent, or p/q)");
        }
        if (values.size() == expected_count)
            throw coefficients_file_error(path + " line " + std::to_string(line_number) + ": more values than the " +
                                          std::to_string(expected_count) + " sample points of the file");
        values.push_back(v);
    }
    if (in.bad()) throw coefficients_file_error("cannot read " + path);
    if (values.size() != expected_count)
        throw coefficients_file_error(path + ": " + std::to_string(values.size()) + " values where the file's " +
                                      std::to_string(expected_count) + " sample points need one each");
    return values;
}

std::vector<mpq_class> exact_fit(const coefficients_view& f, const std::vector<mpq_class>& values) {
    const int nv = f.nVT();
    const std::int64_t n = f.nCT();
    std::vector<std::int64_t> stride(static_cast<std::size_t>(nv));
    std::int64_t size = 1;
    for (int v = 0; v < nv; ++v) {
        stride[static_cast<std::size_t>(v)] = size;
        size *= f.order(v + 1) + 1;
    }
    auto grid_index = [&](std::int32_t c) {
        std::int64_t g = 0;
        for (int v = 0; v < nv; ++v) g += f.nVnC(v + 1, c) * stride[static_cast<std::size_t>(v)];
        return g;
    };

    // Integers over one denominator: the values' common one, then each
    // variable's.
    mpz_class den = 1;
    for (const mpq_class& q : values) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), q.get_den_mpz_t());
    std::vector<mpz_class> grid(static_cast<std::size_t>(size));
    std::vector<bool> filled(static_cast<std::size_t>(size), false);
    for (std::int32_t j = 1; j <= n; ++j) {
        const mpq_class& q = values[static_cast<std::size_t>(j - 1)];
        const std::int64_t g = grid_index(j);
        if (filled[static_cast<std::size_t>(g)])
            throw coefficients_file_error("the term table lists sample point " + std::to_string(j) +
                                          " twice, so no polynomial fits");
        filled[static_cast<std::size_t>(g)] = true;
        grid[static_cast<std::size_t>(g)] = q.get_num() * (den / q.get_den());
    }

    std::vector<mpz_class> fiber_in, fiber_out;
    for (int v = 0; v < nv; ++v) {
        const int k = f.order(v + 1) + 1;
        if (k == 1) continue;  // the order-0 inverse is the 1 by 1 identity
        const one_variable_matrix inverse = one_variable_inverse(k - 1);
        mpz_class d = 1;
        for (const mpq_class& q : inverse.entries) mpz_lcm(d.get_mpz_t(), d.get_mpz_t(), q.get_den_mpz_t());
        std::vector<mpz_class> m(inverse.entries.size());
        for (std::size_t e = 0; e < m.size(); ++e) m[e] = inverse.entries[e].get_num() * (d / inverse.entries[e].get_den());
        den *= d;
        const std::int64_t s = stride[static_cast<std::size_t>(v)];
        fiber_in.resize(static_cast<std::size_t>(k));
        fiber_out.resize(static_cast<std::size_t>(k));
        for (std::int64_t base = 0; base < size; ++base) {
            if ((base / s) % k != 0) continue;  // the fiber starts where index v is 0
            for (int t = 0; t < k; ++t) fiber_in[static_cast<std::size_t>(t)] = grid[static_cast<std::size_t>(base + t * s)];
            for (int p = 0; p < k; ++p) {
                mpz_class& acc = fiber_out[static_cast<std::size_t>(p)];
                acc = 0;
                for (int t = 0; t < k; ++t)
                    mpz_addmul(acc.get_mpz_t(), m[static_cast<std::size_t>(p + k * t)].get_mpz_t(),
                               fiber_in[static_cast<std::size_t>(t)].get_mpz_t());
            }
            for (int p = 0; p < k; ++p) grid[static_cast<std::size_t>(base + p * s)].swap(fiber_out[static_cast<std::size_t>(p)]);
        }
    }

    std::vector<mpq_class> coefficients(static_cast<std::size_t>(n));
    for (std::int32_t c = 1; c <= n; ++c) {
        mpq_class& q = coefficients[static_cast<std::size_t>(c - 1)];
        q = mpq_class(grid[static_cast<std::size_t>(grid_index(c))], den);
        q.canonicalize();
    }
    return coefficients;
}

std::vector<quad> quad_fit(const coefficients_view& f, const std::vector<mpq_class>& values) {
    const std::int64_t n = f.nCT();
    std::vector<quad> acc(static_cast<std::size_t>(n), quad_zero);
    nearest_quad_rounder rounder;
    for (std::int64_t j = 1; j <= n; ++j) {
        const mpq_class& v = values[static_cast<std::size_t>(j - 1)];
        const quad value = rounder.round(v.get_num(), v.get_den());
        for (std::int64_t i = 1; i <= n; ++i)
            acc[static_cast<std::size_t>(i - 1)] = quad_add(acc[static_cast<std::size_t>(i - 1)], quad_mul(f.coe_scaled(i, j), value));
    }
    for (quad& a : acc) a = quad_div(a, f.head().CoeDiv);
    return acc;
}

std::string decimal_text(const mpq_class& value) {
    if (value == 0) return "0";
    const mpz_class num = abs(value.get_num());
    const mpz_class& den = value.get_den();
    // e with 10^(e-1) <= |value| < 10^e, from the sizes, then corrected.
    long e = static_cast<long>(mpz_sizeinbase(num.get_mpz_t(), 10)) - static_cast<long>(mpz_sizeinbase(den.get_mpz_t(), 10));
    auto scaled_num = [&](long shift, mpz_class& a, mpz_class& b) {  // |value| * 10^shift as a / b
        a = num;
        b = den;
        if (shift >= 0) a *= power_of_ten(static_cast<unsigned long>(shift));
        else b *= power_of_ten(static_cast<unsigned long>(-shift));
    };
    mpz_class a, b;
    for (;;) {
        scaled_num(-e, a, b);  // |value| / 10^e, which must lie in [0.1, 1)
        if (a >= b) ++e;
        else if (a * 10 < b) --e;
        else break;
    }
    const int digits = csv_significant_digits;
    scaled_num(digits - e, a, b);
    // The nearest integer, a half away from zero: floor((2a + b) / 2b).
    mpz_class q = (2 * a + b) / (2 * b);
    if (q == power_of_ten(static_cast<unsigned long>(digits))) {
        q /= 10;
        ++e;
    }
    const std::string text = q.get_str();
    char out[csv_number_max_chars + 1];
    const std::size_t length = format_significant_digits(value < 0, text.data(), digits, static_cast<int>(e), out);
    return std::string(out, length);
}

}  // namespace tavrick::brenlow
