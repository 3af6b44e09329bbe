// Formatted statements on internal files (line buffers and character
// variables): the characters come from the formatting core; a statement that
// cannot be made fails as a read or write statement on an internal file and
// ends the run (units.hpp).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "run/report/record_format_core.hpp"

namespace tavrick {

// Formatted write into a line buffer (see format_into).
void write_internal(std::span<char> buffer, std::string_view format,
                    std::initializer_list<format_item> items = {});

// List-directed write of one character item into a line buffer (see list_into).
void write_internal_list(std::span<char> buffer, std::string_view item);

// Formatted read from a character variable (see read_record).
void read_internal(std::string_view record, std::string_view format,
                   std::initializer_list<read_target> targets);

}  // namespace tavrick
