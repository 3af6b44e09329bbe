// Record formatting: what the program's format strings produce, character for
// character. The format strings stand in the calling code exactly as the
// program's texts quote them; this one engine interprets them.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quad/quad.hpp"

namespace tavrick {

// A real too small or too large for binary64 (an extended determinant):
// the value mantissa x 2^exponent2, with a normal mantissa.
struct extended_real {
    quad mantissa;
    std::int64_t exponent2;
};

// Digits of an extended real under the contract of quad_digits, rounded
// exactly in decimal (nearest, ties away from zero).
quad_digit_string extended_digits(const extended_real& value, std::int32_t ndig, bool fixed);

// One item of a write list: an integer, a quad, a character item, or an
// extended real (printed by E and F fields like a quad).
using format_item = std::variant<std::int64_t, quad, std::string_view, extended_real>;

// A routine's 80-character line buffer CL.
using line80 = std::array<char, 80>;

struct formatted_record {
    std::string text;        // the characters of the record, without a line end
    bool line_open = false;  // a backslash was processed: no line end follows
};

// The characters one formatted write statement produces.
formatted_record format_record(std::string_view format, std::span<const format_item> items);

// Formatted write into a line buffer: the record fills the buffer from its
// first position and every remaining position becomes a blank.
void write_internal(std::span<char> buffer, std::string_view format,
                    std::initializer_list<format_item> items = {});

// List-directed write of one character item into a line buffer: a blank, then
// the item's characters as they are.
void write_internal_list(std::span<char> buffer, std::string_view item);

// Assignment of a text to a buffer: the text, then blanks to the end.
void assign_text(std::span<char> buffer, std::string_view text);

// Target of a formatted read: an integer (I, nX skip) or a character field (A).
using read_target = std::variant<std::int32_t*, std::span<char>>;

// Formatted read from a character variable. A malformed field is a failed
// read statement and ends the run (see units.hpp).
void read_internal(std::string_view record, std::string_view format,
                   std::initializer_list<read_target> targets);

}  // namespace tavrick
