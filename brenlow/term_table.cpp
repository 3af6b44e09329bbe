#include "brenlow/term_table.hpp"

#include <cstdint>
#include <string>

namespace tavrick::brenlow {

std::vector<int> checked_term_powers(const coefficients_view& f) {
    const int nv = f.nVT();
    const std::int64_t n = f.nCT();
    // The view has checked each power against its variable's order, so the
    // mixed-radix index of a term lies in 0..nCT-1.
    std::vector<int> powers(static_cast<std::size_t>(n * nv));
    std::vector<std::int32_t> seen(static_cast<std::size_t>(n), 0);
    for (std::int32_t c = 1; c <= n; ++c) {
        std::int64_t index = 0, radix = 1;
        for (int v = 1; v <= nv; ++v) {
            const int a = f.nVnC(v, c);
            powers[static_cast<std::size_t>((c - 1) * nv + (v - 1))] = a;
            index += a * radix;
            radix *= f.order(v) + 1;
        }
        std::int32_t& first = seen[static_cast<std::size_t>(index)];
        if (first != 0)
            throw coefficients_file_error("the term table lists the powers of term " + std::to_string(c) +
                                          " again (first at term " + std::to_string(first) +
                                          "), so the powers matrix is singular");
        first = c;
    }
    return powers;
}

}  // namespace tavrick::brenlow
