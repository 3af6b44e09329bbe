// A format string taken apart into its elements, nested groups included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrick {

struct format_element {
    enum class kind { integer, fixed, exponent, alpha, text, skip, colon, backslash, group };
    kind what = kind::text;
    std::int32_t repeat = 1;  // repeat count of a data element or a group
    std::int32_t width = -1;  // w; -1 for an A element without a width
    std::int32_t digits = -1; // d of F and E, m of I (-1 when absent)
    std::int32_t count = 0;   // n of nX
    std::string text;         // the characters of a quoted text
    std::vector<format_element> children;  // the elements of a group
};

struct parsed_format {
    std::vector<format_element> elements;
    bool ok = false;
    std::string error;  // why the format could not be read, when !ok
};

// Reads "(...)": everything after the parenthesis that closes the first one is
// ignored; commas are optional, blanks outside quoted text are insignificant.
parsed_format parse_format(std::string_view format);

// The same, kept per distinct format string: the program's formats are few and
// fixed, and the progress bar and the line writer use theirs thousands of times.
const parsed_format& cached_format(std::string_view format);

}  // namespace tavrick
