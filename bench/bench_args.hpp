// Numeric arguments of the benchmark programs: a word that is not a number of
// the kind asked for is refused (the program prints its usage) instead of
// being read as 0.
#pragma once

#include <charconv>
#include <cstdint>
#include <cmath>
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

// The number of seconds that `text` spells, none negative ("2", "0.5"), into
// value; false for anything else.
inline bool parse_seconds(const char* text, double& value) {
    const char* const end = text + std::strlen(text);
    double v = 0.0;
    const auto [at, error] = std::from_chars(text, end, v, std::chars_format::fixed);
    if (error != std::errc{} || at != end || at == text || !std::isfinite(v) || v < 0.0) return false;
    value = v;
    return true;
}
