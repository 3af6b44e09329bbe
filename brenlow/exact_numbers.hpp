// Numbers read and written exactly: decimals of any length and fractions in,
// rationals rounded once to 32 significant digits out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <gmpxx.h>

namespace tavrick::brenlow {

// The exact number a text stands for: [sign] digits [. digits] [e|E [sign]
// digits] (digits on at least one side of the point), or [sign] p/q with
// q > 0. False when the text is none of these.
bool parse_exact_number(const std::string& text, mpq_class& value);

// A line of comma-separated numbers.
struct number_row {
    std::size_t line = 0;  // 1 for the first line of the file
    std::vector<std::string> texts;
    std::vector<mpq_class> values;
};

// The rows of a file, count numbers each. A first line that does not begin
// like a number is a header; blank lines are skipped. Throws
// coefficients_file_error naming the file and the line.
std::vector<number_row> read_number_rows(const std::string& path, std::size_t count);

// value rounded once to 32 significant decimal digits (a half away from zero),
// in the layout of brenlow's other 32-digit numbers.
std::string decimal_text(const mpq_class& value);

}  // namespace tavrick::brenlow
