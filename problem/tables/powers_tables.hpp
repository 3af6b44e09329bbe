// The computational core of POWERSMATRIXGEN: sample values, repeat and cycle
// counts, term table and the powers matrix, without the report.
#pragma once

#include <cstdint>

#include "quad/number/quad.hpp"

namespace tavrick {

// Called before the row loop with 0, then at the start of row r (1-based).
using powers_row_hook = void (*)(std::int64_t r, std::int64_t nCT);

struct powers_tables {
    std::int32_t nVT;
    const std::int32_t* nOrd;  // nOrd[1..nVT]; nOrd[0] unused
    std::int32_t nOrdMax;
    std::int64_t nCT;
    quad* X;              // (0..nOrdMax, 1..nVT), preset to 0
    std::int32_t* XRC;    // (1..2, 1..nVT)
    std::int32_t* nVnC;   // (1..nVT, 1..nCT)
    quad* Pow;            // (1..nCT, 1..nCT), preset to 1: every entry is multiplied into
};

void build_powers_tables(const powers_tables& t, powers_row_hook hook = nullptr);

}  // namespace tavrick
