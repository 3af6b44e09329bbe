// Reading a binary coefficients file: the head, the sample values, the term
// table and the two scaled matrices, checked against the layout
// (binary_layout.hpp) before use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "export/layout/binary_layout.hpp"
#include "quad/number/quad.hpp"

namespace tavrick {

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
