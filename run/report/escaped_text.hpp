// Text from a user's file shown in a message: printable ASCII as it stands,
// a tab as \t and every other byte as \xNN, so a byte-order mark, UTF-16 or
// a stray control character is visible instead of garbling the terminal.
#pragma once

#include <string>
#include <string_view>

namespace tavrick {

inline std::string escaped_text(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7f) {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace tavrick
