#include "problem/tables/powers_tables.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "quad/base/worker_pool.hpp"

namespace tavrick {

void build_powers_tables(const powers_tables& t, powers_row_hook hook) {
    const std::int32_t nVT = t.nVT;
    const std::int64_t nCT = t.nCT;
    const std::int64_t xrows = static_cast<std::int64_t>(t.nOrdMax) + 1;
    auto X = [&](std::int64_t n, std::int64_t v) -> quad& { return t.X[n + xrows * (v - 1)]; };
    auto XRC = [&](std::int64_t i, std::int64_t v) -> std::int32_t& { return t.XRC[(i - 1) + 2 * (v - 1)]; };
    auto nVnC = [&](std::int64_t v, std::int64_t c) -> std::int32_t& {
        return t.nVnC[(v - 1) + nVT * (c - 1)];
    };

    // Sample values (2n - m)/m in quad steps. A variable of order 0 has the
    // single sample value 0 rather than the NaN of 0/0, so the file holds none.
    for (std::int32_t v = 1; v <= nVT; ++v) {
        const std::int32_t m = t.nOrd[v];
        const quad N16 = quad_from_int(m);
        if (m == 0) {
            X(0, v) = quad_zero;
            continue;
        }
        for (std::int32_t n = 0; n <= m; ++n)
            X(n, v) = quad_div(quad_sub(quad_mul(quad_from_int(2), quad_from_int(n)), N16), N16);
    }

    // Repeat counts (product of the radices before v), then cycle counts.
    std::int64_t NCTLOCAL = 1;
    for (std::int32_t v = 1; v <= nVT; ++v) {
        XRC(1, v) = static_cast<std::int32_t>(NCTLOCAL);
        NCTLOCAL = NCTLOCAL * (t.nOrd[v] + 1);
    }
    for (std::int32_t v = 1; v <= nVT; ++v)
        XRC(2, v) = static_cast<std::int32_t>(NCTLOCAL / (static_cast<std::int64_t>(XRC(1, v)) * (t.nOrd[v] + 1)));

    // Term table: a mixed-radix count, variable 1 the fastest digit.
    for (std::int32_t v = 1; v <= nVT; ++v) {
        std::int64_t NC = 0;
        for (std::int32_t NCYC = 1; NCYC <= XRC(2, v); ++NCYC)
            for (std::int32_t n = 0; n <= t.nOrd[v]; ++n)
                for (std::int32_t NREP = 1; NREP <= XRC(1, v); ++NREP) {
                    NC = NC + 1;
                    nVnC(v, NC) = n;
                }
    }

    // Every factor X(s,v)^p is one quad_powi, a pure function of (s, v, p):
    // tabulated once, it gives the same bits as calling it per entry.
    // power_of[v] holds (s, p) at s + (nOrd(v)+1) * p, with the factor 1 for p = 0.
    std::vector<std::vector<quad>> power_of(static_cast<std::size_t>(nVT) + 1);
    for (std::int32_t v = 1; v <= nVT; ++v) {
        const std::int32_t radix = t.nOrd[v] + 1;
        std::vector<quad>& table = power_of[v];
        table.resize(static_cast<std::size_t>(radix) * radix);
        for (std::int32_t p = 0; p < radix; ++p)
            for (std::int32_t s = 0; s < radix; ++s) {
                quad POWUSE = quad_powi(X(s, v), p);
                if (p == 0) POWUSE = quad_one;
                table[s + static_cast<std::size_t>(radix) * p] = POWUSE;
            }
    }

    // The factors of variables 1..nPre of an entry depend only on the row's
    // and the column's terms modulo nPreTerms (variable 1 is the fastest
    // digit), so their running product, started from the preset 1, is
    // tabulated once for those pairs. The rest of the product goes on in the
    // same order, so every entry gets the same quad_mul steps on the same
    // operands. Kept to a few megabytes.
    constexpr std::int64_t prefix_cap = std::int64_t{1} << 19;
    std::int32_t nPre = 0;
    std::int64_t nPreTerms = 1;
    while (nPre + 1 < nVT) {
        const std::int64_t wider = nPreTerms * (t.nOrd[nPre + 1] + 1);
        if (wider * wider > prefix_cap) break;
        nPreTerms = wider;
        ++nPre;
    }
    std::vector<quad> prefix;
    if (nPre > 0) {
        prefix.resize(static_cast<std::size_t>(nPreTerms * nPreTerms));
        for (std::int64_t c = 0; c < nPreTerms; ++c) {
            for (std::int64_t r = 0; r < nPreTerms; ++r) {
                quad entry = quad_one;
                for (std::int32_t v = 1; v <= nPre; ++v) {
                    const std::int32_t radix = t.nOrd[v] + 1;
                    entry = quad_mul(entry, power_of[v][nVnC(v, r + 1) + static_cast<std::size_t>(radix) * nVnC(v, c + 1)]);
                }
                prefix[static_cast<std::size_t>(r + nPreTerms * c)] = entry;
            }
        }
    }
    const auto same_bits = [](quad a, quad b) {
        return std::bit_cast<std::uint64_t>(a.hi) == std::bit_cast<std::uint64_t>(b.hi) &&
               std::bit_cast<std::uint64_t>(a.lo) == std::bit_cast<std::uint64_t>(b.lo);
    };

    // Blocks of rows down each column, so the matrix is written in storage
    // order; the hook still sees every row start in order. The columns of a
    // block are shared among the threads: every entry is its own product.
    constexpr std::int64_t block_rows = 64;
    worker_pool pool(nCT >= block_rows ? worker_pool::default_threads() : 1);
    if (hook) hook(0, nCT);
    for (std::int64_t r0 = 1; r0 <= nCT; r0 += block_rows) {
        const std::int64_t r1 = std::min(nCT, r0 + block_rows - 1);
        if (hook)
            for (std::int64_t r = r0; r <= r1; ++r) hook(r, nCT);
        pool.for_each(nCT, 16, [&](std::int64_t c0) {
            const std::int64_t c = c0 + 1;
            const std::int32_t* const powers = &nVnC(1, c);
            const quad* const prefix_col = nPre > 0 ? prefix.data() + nPreTerms * ((c - 1) % nPreTerms) : nullptr;
            quad* const column = t.Pow + nCT * (c - 1);
            for (std::int64_t r = r0; r <= r1; ++r) {
                const std::int32_t* const samples = &nVnC(1, r);
                quad& entry = column[r - 1];
                std::int32_t v = 1;
                if (nPre > 0 && same_bits(entry, quad_one)) {
                    entry = prefix_col[(r - 1) % nPreTerms];
                    v = nPre + 1;
                }
                for (; v <= nVT; ++v) {
                    const std::int32_t radix = t.nOrd[v] + 1;
                    const quad POWUSE = power_of[v][samples[v - 1] + static_cast<std::size_t>(radix) * powers[v - 1]];
                    entry = quad_mul(entry, POWUSE);
                }
            }
        });
    }
}

}  // namespace tavrick
