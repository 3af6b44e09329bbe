// The binary coefficients file's layout, described once: a raw little-endian
// stream of 32-bit integers and quads (high part, then low part) with no
// markers. The 136-byte head; then the sample values X(0..nOrdMax, 1..nVT);
// the term table nVnC(1..nVT, 1..nCT); Coe x CoeDiv and Pow x PowDiv, each
// nCT x nCT; every array first index fastest. The program's writer, the
// reader, the converter and the tests' builders all follow this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "quad/number/quad.hpp"

namespace tavrick {

// A file that does not hold what the layout promises; the message says what.
class coefficients_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::int32_t coefficients_max_variables = 10;
inline constexpr std::int32_t coefficients_max_order = 20;
inline constexpr std::uint64_t coefficients_head_bytes = 136;

// The 136-byte head, decoded. Its items, their order and their types are
// those of for_each_head_item below.
struct coefficients_head {
    std::int32_t nVT = 0;
    std::int32_t nOrdMax = 0;
    std::int32_t nCT = 0;
    std::int32_t nOrd[coefficients_max_variables] = {};  // variable v is nOrd[v - 1]
    std::int32_t iPolyClass = 0;
    std::int32_t iCoeDigits = 0;
    std::int32_t iCoeDeciPl = 0;
    quad CoeDiv = quad_zero;
    quad CoeMaxScaled = quad_zero;
    std::int32_t iPowDigits = 0;
    std::int32_t iPowDeciPl = 0;
    quad PowDiv = quad_zero;
    quad PowMaxScaled = quad_zero;
};

// Where each item starts, and the size a file with this head must have.
struct coefficients_layout {
    std::uint64_t x_offset = 0;
    std::uint64_t nvnc_offset = 0;
    std::uint64_t coe_offset = 0;
    std::uint64_t pow_offset = 0;
    std::uint64_t total_bytes = 0;
};


// Checks the head for sense; throws coefficients_file_error naming the fault.
void check_coefficients_head(const coefficients_head& head);

// The layout of a file with a checked head (all in 64 bits, no overflow).
coefficients_layout coefficients_layout_of(const coefficients_head& head);

// Little-endian items at any byte position, aligned or not.
inline std::int32_t load_int32_le(const unsigned char* p) {
    const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) |
                            (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(u);
}

inline double load_double_le(const unsigned char* p) {
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

inline quad load_quad_le(const unsigned char* p) { return quad{load_double_le(p), load_double_le(p + 8)}; }

inline void store_int32_le(unsigned char* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

inline void store_double_le(unsigned char* p, double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

inline void store_quad_le(unsigned char* p, quad q) {
    store_double_le(p, q.hi);
    store_double_le(p + 8, q.lo);
}

// The head's items in file order, each with its name: the one description of
// the head that the program's writer, the reader and the converter's head
// table follow. visit(name, item) is called with an std::int32_t or a quad
// (const when the head is).
template <class Head, class Visit>
void for_each_head_item(Head& h, Visit&& visit) {
    static const char* const nord_names[coefficients_max_variables] = {
        "nOrd(1)", "nOrd(2)", "nOrd(3)", "nOrd(4)", "nOrd(5)", "nOrd(6)", "nOrd(7)", "nOrd(8)", "nOrd(9)", "nOrd(10)"};
    visit("nVT", h.nVT);
    visit("nOrdMax", h.nOrdMax);
    visit("nCT", h.nCT);
    for (int v = 0; v < coefficients_max_variables; ++v) visit(nord_names[v], h.nOrd[v]);
    visit("iPolyClass", h.iPolyClass);
    visit("iCoeDigits", h.iCoeDigits);
    visit("iCoeDeciPl", h.iCoeDeciPl);
    visit("CoeDiv", h.CoeDiv);
    visit("CoeMaxScaled", h.CoeMaxScaled);
    visit("iPowDigits", h.iPowDigits);
    visit("iPowDeciPl", h.iPowDeciPl);
    visit("PowDiv", h.PowDiv);
    visit("PowMaxScaled", h.PowMaxScaled);
}

// The head from its first 136 bytes, without checking it; and back.
coefficients_head decode_coefficients_head(const unsigned char* bytes);
void encode_coefficients_head(const coefficients_head& head, unsigned char* bytes);

}  // namespace tavrick
