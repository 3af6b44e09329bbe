// Whole-number arguments of the benchmark programs: a word that is not one
// is refused (the program prints its usage) instead of being read as 0.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>

// The whole number that `text` spells, from `least` on, into value; false for
// anything else (a sign, a fraction, trailing letters, a number too large).
inline bool parse_whole(const char* text, std::int64_t least, std::int64_t& value) {
    const char* const end = text + std::strlen(text);
    std::int64_t v = 0;
    const auto [at, error] = std::from_chars(text, end, v);
    if (error != std::errc{} || at != end || at == text || v < least) return false;
    value = v;
    return true;
}
