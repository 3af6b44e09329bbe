/*
 * Turns number text into exact GMP rationals and back into decimal text. read_number_rows splits
 * each line at its commas, trims the fields and passes each one to parse_exact_number, which
 * rounds nothing and answers a malformed text with false; the row reader turns that into a
 * coefficients_file_error naming line and field. decimal_text goes the other way and is the one
 * place where a value is rounded. No state is kept between calls.
 */
#include "brenlow/exact_numbers.hpp"

#include <cctype>
#include <fstream>

#include "brenlow/csv_number.hpp"
#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

namespace {

// An empty string is refused too, so a text that passes can go straight to the mpz_class
// constructor, which throws on anything that is not a number.
bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    // The cast matters: isdigit is undefined for the negative values a plain char can hold.
    for (const char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

mpz_class power_of_ten(unsigned long k) {
    mpz_class p;
    mpz_ui_pow_ui(p.get_mpz_t(), 10, k);
    return p;
}

std::string trimmed(const std::string& s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t b = 0, e = s.size();
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string where(const std::string& path, std::size_t line) { return path + " line " + std::to_string(line) + ": "; }

}  // namespace

bool parse_exact_number(const std::string& text, mpq_class& value) {
    std::string s = text;
    bool negative = false;
    // Only one leading sign is taken off. A second one, as in "+-3" or "1/-2", stays in the digits
    // and fails all_digits. On every false return below, value has not yet been touched.
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    const std::size_t slash = s.find('/');
    if (slash != std::string::npos) {
        const std::string p = s.substr(0, slash), q = s.substr(slash + 1);
        if (!all_digits(p) || !all_digits(q)) return false;
        const mpz_class den(q, 10);  // base 10: a leading 0 is no octal prefix
        // "0" or "000" passes the digit test, and canonicalize would divide by zero.
        if (den == 0) return false;
        value = mpq_class(mpz_class(p, 10), den);
        // GMP's rational operations expect lowest terms: 6/4 is stored as 3/2.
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
            // Six digits keep stol in range and bound the size of the power of ten. Leading zeros
            // count, so "1e0000001" is refused.
            if (!all_digits(x) || x.size() > 6) return false;
            exponent = std::stol(x) * (x_negative ? -1 : 1);
        }
        const std::size_t point = s.find('.');
        std::string whole = s, fraction;
        if (point != std::string::npos) {
            whole = s.substr(0, point);
            fraction = s.substr(point + 1);
        }
        // "5." and ".5" pass; "." and "e5" have no digit on either side of the point and fail
        // here.
        if (whole.empty() && fraction.empty()) return false;
        if ((!whole.empty() && !all_digits(whole)) || (!fraction.empty() && !all_digits(fraction))) return false;
        // The point is dropped and made up for in the exponent: "12.50e1" gives digits 1250 and
        // exponent 1 - 2 = -1, hence 1250/10 = 125. A second point would sit in fraction, which
        // all_digits has already refused.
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

std::vector<number_row> read_number_rows(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw coefficients_file_error("cannot open " + path);
    std::vector<number_row> rows;
    std::string line;
    std::size_t line_number = 0;
    while (std::getline(in, line)) {
        ++line_number;
        if (trimmed(line).empty()) continue;
        number_row row;
        row.line = line_number;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = line.find(',', start);
            // The file is read in binary mode, so this trim is also what removes the '\r' of a
            // CRLF line end from the last field.
            row.texts.push_back(trimmed(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        const char first = row.texts[0].empty() ? ' ' : row.texts[0][0];
        if (line_number == 1 && !std::isdigit(static_cast<unsigned char>(first)) && first != '+' && first != '-' && first != '.')
            continue;  // a header
        // A trailing comma makes one more, empty field: "1,2," has three.
        if (row.texts.size() != count)
            throw coefficients_file_error(where(path, line_number) + std::to_string(row.texts.size()) +
                                          " fields where " + std::to_string(count) + " are needed");
        row.values.resize(count);
        for (std::size_t k = 0; k < count; ++k)
            if (!parse_exact_number(row.texts[k], row.values[k]))
                throw coefficients_file_error(where(path, line_number) + "field " + std::to_string(k + 1) + ", \"" +
                                              row.texts[k].substr(0, 60) + "\", is not a number");
        rows.push_back(std::move(row));
    }
    // getline stops alike at the end of the file and on a read error; without this test a partly
    // read file would pass as a shorter one.
    if (in.bad()) throw coefficients_file_error("cannot read " + path);
    return rows;
}

std::string decimal_text(const mpq_class& value) {
    // Zero has no leading digit: the loop below would lower e forever.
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
        // For 100/1 the sizes give e = 3 - 1 = 2, but 100/100 is not below 1, so e becomes 3. For
        // 1/3 they give e = 0, which already holds.
        scaled_num(-e, a, b);  // |value| / 10^e, which must lie in [0.1, 1)
        if (a >= b) ++e;
        else if (a * 10 < b) --e;
        else break;
    }
    const int digits = csv_significant_digits;
    scaled_num(digits - e, a, b);
    // The nearest integer, a half away from zero: floor((2a + b) / 2b).
    mpz_class q = (2 * a + b) / (2 * b);
    // Rounding up a run of nines gives 10^digits, one digit too many. Dividing by 10 and raising e
    // keeps the value and the digit count.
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
