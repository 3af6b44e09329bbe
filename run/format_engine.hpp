// The formatted-write engine behind format_record and the unit writes; it
// knows which unit a failure concerns so that the message can name it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "run/record_format.hpp"

namespace tavrick {

formatted_record format_statement(std::string_view format, std::span<const format_item> items,
                                  std::int32_t unit, std::string_view statement);

}  // namespace tavrick
