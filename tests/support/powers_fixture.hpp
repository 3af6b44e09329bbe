// A powers matrix for given orders, built by the program's own core.
#pragma once

#include <cstdint>
#include <vector>

#include "problem/tables/powers_tables.hpp"
#include "quad/number/quad.hpp"

namespace tavrick::testing {

// Entry 0 of nOrd is a filler, so variable v has its order at nOrd[v]. Orders {2, 1} give nOrdMax
// 2 and nCT 3 * 2 = 6, hence 6 elements in X, 12 in nVnC and 36 in Pow. The arrays are sized
// beforehand because the builder receives bare pointers.
inline std::vector<quad> powers_matrix(const std::vector<std::int32_t>& orders) {
    const auto nVT = static_cast<std::int32_t>(orders.size());
    std::vector<std::int32_t> nOrd(1, 0);
    std::int32_t nOrdMax = 0;
    std::int64_t nCT = 1;
    for (std::int32_t o : orders) {
        nOrd.push_back(o);
        nOrdMax = o > nOrdMax ? o : nOrdMax;
        nCT *= o + 1;
    }
    std::vector<quad> X(static_cast<std::size_t>((nOrdMax + 1) * nVT), quad_zero);
    std::vector<std::int32_t> XRC(static_cast<std::size_t>(2 * nVT));
    std::vector<std::int32_t> nVnC(static_cast<std::size_t>(nVT * nCT));
    std::vector<quad> Pow(static_cast<std::size_t>(nCT * nCT), quad_one);
    build_powers_tables({nVT, nOrd.data(), nOrdMax, nCT, X.data(), XRC.data(), nVnC.data(), Pow.data()});
    return Pow;
}

}  // namespace tavrick::testing
