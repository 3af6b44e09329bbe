// Builds binary coefficients files byte by byte for tests: a head, the sample
// values, the term table and the two scaled matrices, in file order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "export/layout/coefficients_file.hpp"
#include "quad/number/quad.hpp"

namespace tavrick::testing {

struct coefficients_content {
    coefficients_head head;
    std::vector<quad> X;              // (0..nOrdMax, 1..nVT), sample index fastest
    std::vector<std::int32_t> nVnC;   // (1..nVT, 1..nCT), variable index fastest
    std::vector<quad> coe_scaled;     // column by column
    std::vector<quad> pow_scaled;     // column by column
};

inline void append_int32(std::string& out, std::int32_t v) {
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

inline void append_double(std::string& out, double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

inline void append_quad(std::string& out, quad q) {
    append_double(out, q.hi);
    append_double(out, q.lo);
}

inline std::string coefficients_bytes(const coefficients_content& c) {
    std::string out;
    unsigned char head[coefficients_head_bytes];
    encode_coefficients_head(c.head, head);
    out.append(reinterpret_cast<const char*>(head), sizeof head);
    for (quad q : c.X) append_quad(out, q);
    for (std::int32_t k : c.nVnC) append_int32(out, k);
    for (quad q : c.coe_scaled) append_quad(out, q);
    for (quad q : c.pow_scaled) append_quad(out, q);
    return out;
}

inline quad Q(double v) { return quad{v, 0.0}; }

// One variable of order 2 in the exact class: the smallest complete file, 484 bytes.
inline coefficients_content one_variable_order_2() {
    coefficients_content c;
    c.head.nVT = 1;
    c.head.nOrdMax = 2;
    c.head.nCT = 3;
    c.head.nOrd[0] = 2;
    c.head.iPolyClass = 1;
    c.head.iCoeDigits = 3;
    c.head.iCoeDeciPl = 0;
    c.head.CoeDiv = Q(2);
    c.head.CoeMaxScaled = Q(2);
    c.head.iPowDigits = 3;
    c.head.iPowDeciPl = 0;
    c.head.PowDiv = Q(1);
    c.head.PowMaxScaled = Q(1);
    c.X = {Q(-1), Q(0), Q(1)};
    c.nVnC = {0, 1, 2};
    c.coe_scaled = {Q(0), Q(-1), Q(1), Q(2), Q(0), Q(-2), Q(0), Q(1), Q(1)};
    c.pow_scaled = {Q(1), Q(1), Q(1), Q(-1), Q(0), Q(1), Q(1), Q(0), Q(1)};
    return c;
}

}  // namespace tavrick::testing
