/*
 * Checks that no combination of powers occurs twice by giving each term a number and marking it as
 * seen. There are as many numbers as terms, so a table without repeats also lists every
 * combination.
 */
#include "brenlow/term_table.hpp"

#include <cstdint>
#include <string>

namespace tavrick::brenlow {

void check_terms_listed_once(const coefficients_head& head, std::span<const std::int32_t> powers) {
    const int nv = head.nVT;
    const std::int64_t n = head.nCT;
    // Each power lies within its variable's order, so the mixed-radix index
    // of a term lies in 0..nCT-1.
    std::vector<std::int32_t> seen(static_cast<std::size_t>(n), 0);
    for (std::int32_t c = 1; c <= n; ++c) {
        std::int64_t index = 0, radix = 1;
        for (int v = 0; v < nv; ++v) {
            // The first variable counts fastest: with orders 2 and 1, powers (1, 1) give 1 + 1 * 3
            // = 4 out of 0..5.
            index += powers[static_cast<std::size_t>((c - 1) * nv + v)] * radix;
            radix *= head.nOrd[v] + 1;
        }
        std::int32_t& first = seen[static_cast<std::size_t>(index)];
        // Terms count from 1, so 0 can mean not seen yet.
        if (first != 0)
            throw coefficients_file_error("the term table lists the powers of term " + std::to_string(c) +
                                          " again (first at term " + std::to_string(first) +
                                          "), so the powers matrix is singular");
        first = c;
    }
}

// Copies the powers out of the view, whose indices start at 1, and returns them only if the check
// does not throw.
std::vector<int> checked_term_powers(const coefficients_view& f) {
    const int nv = f.nVT();
    const std::int64_t n = f.nCT();
    std::vector<int> powers(static_cast<std::size_t>(n * nv));
    for (std::int32_t c = 1; c <= n; ++c)
        for (int v = 1; v <= nv; ++v) powers[static_cast<std::size_t>((c - 1) * nv + (v - 1))] = f.nVnC(v, c);
    check_terms_listed_once(f.head(), powers);
    return powers;
}

}  // namespace tavrick::brenlow
