// The shortcut: up-to-date columns carry the largest |hi| and |lo| of the
// rows still open. From them the search needs to compare only the elements
// near the largest one, in the plain order; an element on the edge of the
// band narrows it, and any case the shortcut cannot decide exactly
// (infinities, NaN, all zero) is left to the plain search.
#include "quad/linear/pivot_search.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavrick {
namespace {

// The plain loops (rows first, then columns) end with the first of the
// largest elements in their order: the largest, and of equal ones the one
// with the lowest row, then column. This offers magnitude x at (I, J) to p by
// that rule, whatever order the elements come in.
void offer_first_largest(pivot_choice& p, std::int64_t I, std::int64_t J, quad x) {
    const quad_order o = quad_cmp(p.VALMAX, x);
    if (p.IU < 0 || o == quad_order::less || (o == quad_order::equal && std::pair(I, J) < std::pair(p.IU, p.JU)))
        p = pivot_choice{I, J, x};
}

// An element whose |hi| lies this far below that of the largest so far is
// smaller, whatever the low parts (all of them far below 2^-40 of the band,
// which the caller checks), so it is passed over on its high part alone.
constexpr double clearly_below = 0x1p-40;

// The open rows of column J whose |hi| reaches `below` offered to `best` by
// the rule above, in the order of their slots; false at one on the edge of
// the band (at most `above`). Kept out of line so that its loop stays in
// registers.
[[gnu::noinline]] bool rows_in_band(const quad* col, std::int64_t N, const std::int32_t* iRu,
                                    const row_slots& rows, double below, double above, std::int64_t J,
                                    pivot_choice& best) {
    for (std::int64_t P = rows.first_open; P < N; ++P) {
        const double a = std::fabs(col[P].hi);
        if (a < below) continue;
        const std::int64_t I = rows.row_in_slot[P];
        if (iRu[I] < 0) continue;
        if (a <= above) return false;
        if (best.IU >= 0 && a < best.VALMAX.hi - best.VALMAX.hi * clearly_below) continue;
        offer_first_largest(best, I, J, quad_abs(col[P]));
    }
    return true;
}

// The first largest element of the band in some of the columns; false at an
// element on the edge of the band.
bool scan_columns(const quad* const* cols, std::int64_t N, const std::int32_t* iRu, const row_slots& rows,
                  const std::int64_t* columns, std::size_t count, double below, double above, pivot_choice& best) {
    best = pivot_choice{};
    for (std::size_t c = 0; c < count; ++c)
        if (!rows_in_band(cols[columns[c]], N, iRu, rows, below, above, columns[c], best)) return false;
    return true;
}

}  // namespace

pivot_choice plain_pivot_search(std::int64_t N, const quad* const* cols, const std::int32_t* iRu,
                                const std::int32_t* jCu, const row_slots& rows) {
    pivot_choice p;
    for (std::int64_t I = 0; I < N; ++I) {
        if (iRu[I] < 0) continue;
        const std::int64_t slot = rows.slot_of_row[I];
        for (std::int64_t J = 0; J < N; ++J) {
            if (jCu[J] < 0) continue;
            p.offer(I, J, cols[J][slot]);
        }
    }
    return p;
}

// The plain search restricted to the elements whose |hi| lies above a cut
// well inside the neighbourhood of the largest one. For finite quads whose low
// parts are tiny beside the largest |hi|, quad_lt orders any element below the
// cut under any element above it, and the first element above it replaces
// whatever came before; so the plain order over these elements alone ends
// with the same pivot.
bool pivot_search_from_stats(std::int64_t N, const quad* const* cols, const std::int32_t* iRu, const std::int32_t* jCu,
                             const row_slots& rows, const column_stats* st, const bool* current, band_search_lists& lists,
                             worker_pool& pool, pivot_choice& p) {
    std::vector<std::int64_t>& columns = lists.columns;
    double H = 0.0;
    double max_lo = 0.0;
    bool nonfinite = false;
    for (std::int64_t J = 0; J < N; ++J) {
        if (jCu[J] < 0 || !current[J]) continue;
        nonfinite = nonfinite || st[J].nonfinite;
        H = std::max(H, st[J].max_hi);
        max_lo = std::max(max_lo, st[J].max_lo);
    }
    if (nonfinite || !(H > 0.0) || !(max_lo <= H * 0x1p-50)) return false;
    // An element at the edge of the band moves the cut closer to H (columns
    // behind the queue lie below every such cut, all above H - H*2^-10); the
    // margins stay far wider than the low parts. The steps are not powers of
    // two: powers matrices are full of values like 1 - 2^-k.
    constexpr double band_widths[] = {0.9, 0.55, 0.34, 0.21, 0.13, 0.08};
    for (const double width : band_widths) {
        const double cut = H - H * (width * 0x1p-10);
        const double below = cut - cut * 0x1p-45;
        const double above = cut + cut * 0x1p-45;
        columns.clear();
        for (std::int64_t J = 0; J < N; ++J) {
            if (jCu[J] < 0 || !current[J] || st[J].max_hi < below) continue;
            columns.push_back(J);
        }
        // Each thread takes the first largest element of the band in a share
        // of the columns; those of the shares, taken by the same rule, give
        // the pivot. An element on the edge anywhere sends the search to a
        // narrower band.
        const std::size_t parts = std::min<std::size_t>(static_cast<std::size_t>(pool.threads()), columns.size());
        lists.part_choice.resize(parts);
        lists.part_clear.resize(parts);
        pool.for_each(static_cast<std::int64_t>(parts), 1, [&](std::int64_t t) {
            const std::size_t c0 = columns.size() * static_cast<std::size_t>(t) / parts;
            const std::size_t c1 = columns.size() * static_cast<std::size_t>(t + 1) / parts;
            lists.part_clear[t] =
                scan_columns(cols, N, iRu, rows, columns.data() + c0, c1 - c0, below, above, lists.part_choice[t]);
        });
        if (std::find(lists.part_clear.begin(), lists.part_clear.end(), 0) != lists.part_clear.end()) continue;
        p = pivot_choice{};
        for (std::size_t t = 0; t < parts; ++t) {
            const pivot_choice& c = lists.part_choice[t];
            if (c.IU >= 0) offer_first_largest(p, c.IU, c.JU, c.VALMAX);
        }
        return true;
    }
    return false;
}

}  // namespace tavrick
