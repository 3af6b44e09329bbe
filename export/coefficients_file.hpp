// Reading a binary coefficients file: the head, the sample values, the term
// table and the two scaled matrices, checked against the layout before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "quad/quad.hpp"

namespace tavrick {

// A file that does not hold what the layout promises; the message says what.
class coefficients_file_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::int32_t coefficients_max_variables = 10;
inline constexpr std::int32_t coefficients_max_order = 20;
inline constexpr std::uint64_t coefficients_head_bytes = 136;

// The 136-byte head, decoded.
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

// Decodes the head from its first 136 bytes, without checking it.
coefficients_head decode_coefficients_head(const unsigned char* bytes);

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

// A checked view of a whole file held in memory (mapped or read); it does not
// own the bytes. Indices start at 1 except the sample index of X (0..nOrdMax).
class coefficients_view {
public:
    // Checks the head, the term table and the size; throws coefficients_file_error.
    static coefficients_view parse(const unsigned char* data, std::uint64_t size);

    const coefficients_head& head() const { return head_; }
    const coefficients_layout& layout() const { return layout_; }
    std::int32_t nVT() const { return head_.nVT; }
    std::int32_t nCT() const { return head_.nCT; }
    std::int32_t order(std::int32_t v) const { return head_.nOrd[v - 1]; }
    bool exact_class() const { return head_.iPolyClass == 1; }

    // Sample value n (0..nOrdMax) of variable v.
    quad X(std::int32_t n, std::int32_t v) const {
        const std::uint64_t k = static_cast<std::uint64_t>(head_.nOrdMax) + 1;
        return load_quad_le(data_ + layout_.x_offset +
                            16 * (static_cast<std::uint64_t>(n) + k * static_cast<std::uint64_t>(v - 1)));
    }
    // Power of variable v in term c, which is also its sample index in point c.
    std::int32_t nVnC(std::int32_t v, std::int32_t c) const {
        return load_int32_le(data_ + layout_.nvnc_offset +
                             4 * (static_cast<std::uint64_t>(v - 1) +
                                  static_cast<std::uint64_t>(head_.nVT) * static_cast<std::uint64_t>(c - 1)));
    }
    // Coe(i, j) x CoeDiv and Pow(i, j) x PowDiv, as stored.
    quad coe_scaled(std::int64_t i, std::int64_t j) const { return load_quad_le(coe_column(j) + 16 * (i - 1)); }
    quad pow_scaled(std::int64_t i, std::int64_t j) const { return load_quad_le(pow_column(j) + 16 * (i - 1)); }
    // The first byte of column j of each matrix: nCT quads follow, row 1 first.
    const unsigned char* coe_column(std::int64_t j) const {
        return data_ + layout_.coe_offset + 16 * static_cast<std::uint64_t>(head_.nCT) * static_cast<std::uint64_t>(j - 1);
    }
    const unsigned char* pow_column(std::int64_t j) const {
        return data_ + layout_.pow_offset + 16 * static_cast<std::uint64_t>(head_.nCT) * static_cast<std::uint64_t>(j - 1);
    }

private:
    const unsigned char* data_ = nullptr;
    coefficients_head head_;
    coefficients_layout layout_;
};

// A whole file read into memory and checked. Every message of its
// coefficients_file_error starts with the path.
class coefficients_file {
public:
    // Throws coefficients_file_error when the file cannot be read or is not sound.
    explicit coefficients_file(const std::string& path);
    coefficients_file(const coefficients_file&) = delete;
    coefficients_file& operator=(const coefficients_file&) = delete;

    const coefficients_view& view() const { return view_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::unique_ptr<unsigned char[]> bytes_;
    coefficients_view view_;
};

}  // namespace tavrick
