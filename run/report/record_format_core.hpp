// Record formatting: what the program's format strings produce, character for
// character. The format strings stand in the calling code exactly as the
// program's texts quote them; this one engine interprets them. Every function
// here returns what the statement produces or why it cannot be made; none of
// them ends the run (record_format.hpp and units.hpp apply that, once, at the
// statement).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quad/number/extended_real.hpp"
#include "quad/number/quad.hpp"

namespace tavrick {

// One item of a write list: an integer, a quad, a character item, or an
// extended real (printed by E and F fields like a quad).
using format_item = std::variant<std::int64_t, quad, std::string_view, extended_real>;

// A routine's 80-character line buffer CL.
using line80 = std::array<char, 80>;

// Why a formatted write or read cannot be made: a malformed format, an item
// of the wrong kind, a record longer than its buffer, a malformed number read
// by I. Empty when the statement succeeds.
struct format_error {
    std::string reason;
    bool failed() const { return !reason.empty(); }
};

struct formatted_record {
    std::string text;        // the characters of the record, without a line end
    bool line_open = false;  // a backslash was processed: no line end follows
    format_error error;      // when failed, text and line_open mean nothing
};

// The characters one formatted write statement produces.
formatted_record format_record(std::string_view format, std::span<const format_item> items);

// Formatted write into a line buffer: the record fills the buffer from its
// first position and every remaining position becomes a blank. On an error
// the buffer is left as it was.
format_error format_into(std::span<char> buffer, std::string_view format,
                         std::span<const format_item> items);

// List-directed write of one character item into a line buffer: a blank, then
// the item's characters as they are.
format_error list_into(std::span<char> buffer, std::string_view item);

// Assignment of a text to a buffer: the text, then blanks to the end.
void assign_text(std::span<char> buffer, std::string_view text);

// Target of a formatted read: an integer (I, nX skip) or a character field (A).
using read_target = std::variant<std::int32_t*, std::span<char>>;

// Formatted read from a character variable. The targets before a malformed
// field have received their values.
format_error read_record(std::string_view record, std::string_view format,
                         std::span<const read_target> targets);

}  // namespace tavrick
