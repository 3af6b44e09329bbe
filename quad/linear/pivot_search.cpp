// The shortcut: up-to-date columns carry the largest |hi| and |lo| of the
// rows still open. From them the search needs to compare only the elements
// near the largest one, in the plain order; an element on the edge of the
// band narrows it, and any case the shortcut cannot decide exactly
// (infinities, NaN, all zero) is left to the plain search.
#include "quad/linear/pivot_search.hpp"

#include <algorithm>
#include <cmath>

namespace tavrick {
namespace {

// What rows_in_band found in a column.
enum class band_scan { listed, on_edge, too_many };

// More elements near the largest than this are not listed but taken in the
// plain order straight from the matrix (the first steps of a powers matrix
// can have a large share of elements equal to 1).
constexpr std::size_t band_list_limit = 32768;

// Adds the open rows of column J whose |hi| reaches `below`, in the order of
// their slots. Stops at one on the edge of the band (at most `above`) or when
// the list is full. Kept out of line so that its loop stays in registers.
[[gnu::noinline]] band_scan rows_in_band(const quad* col, std::int64_t N, const std::int32_t* iRu,
                                         const row_slots& rows, double below, double above, std::int64_t J,
                                         std::vector<std::pair<std::int64_t, std::int64_t>>& near) {
    for (std::int64_t P = rows.first_open; P < N; ++P) {
        const double a = std::fabs(col[P].hi);
        if (a < below) continue;
        const std::int64_t I = rows.row_in_slot[P];
        if (iRu[I] < 0) continue;
        if (a <= above) return band_scan::on_edge;
        if (near.size() == band_list_limit) return band_scan::too_many;
        near.emplace_back(I, J);
    }
    return band_scan::listed;
}

// The elements of the band in some of the columns, as rows_in_band lists
// them: stops at an element on the edge of the band or when the list is full.
band_scan scan_columns(const quad* A, std::int64_t N, const std::int32_t* iRu, const row_slots& rows,
                       const std::int64_t* columns, std::size_t count, double below, double above,
                       std::vector<std::pair<std::int64_t, std::int64_t>>& near) {
    near.clear();
    for (std::size_t c = 0; c < count; ++c) {
        const band_scan found = rows_in_band(A + N * columns[c], N, iRu, rows, below, above, columns[c], near);
        if (found != band_scan::listed) return found;
    }
    return band_scan::listed;
}

// The plain order over the open rows in [r0, r1) and the given columns
// (ascending), for the elements whose |hi| reaches `below`; false at one on
// the edge of the band. Reads row by row across the columns, so it serves
// when the band holds too many elements to list.
[[gnu::noinline]] bool fold_band(std::int64_t r0, std::int64_t r1, std::int64_t N, const quad* A,
                                 const std::int32_t* iRu, const row_slots& rows,
                                 const std::vector<std::int64_t>& columns, double below, double above,
                                 pivot_choice& p) {
    p = pivot_choice{};
    for (std::int64_t I = r0; I < r1; ++I) {
        if (iRu[I] < 0) continue;
        const quad* const row = A + rows.slot_of_row[I];
        for (const std::int64_t J : columns) {
            const quad x = row[N * J];
            const double a = std::fabs(x.hi);
            if (a < below) continue;
            if (a <= above) return false;
            p.offer(I, J, x);
        }
    }
    return true;
}

// fold_band with the rows shared among the threads. The elements of the band
// are ordered exactly by quad_lt, so the first largest of each share, offered
// share after share in row order, is the first largest of them all.
bool fold_band_shared(std::int64_t N, const quad* A, const std::int32_t* iRu, const row_slots& rows,
                      band_search_lists& lists, double below, double above, worker_pool& pool, pivot_choice& p) {
    const auto parts = static_cast<std::size_t>(std::min<std::int64_t>(pool.threads(), N));
    lists.part_choice.resize(parts);
    lists.part_folded.resize(parts);
    pool.for_each(static_cast<std::int64_t>(parts), 1, [&](std::int64_t t) {
        const std::int64_t r0 = N * t / static_cast<std::int64_t>(parts);
        const std::int64_t r1 = N * (t + 1) / static_cast<std::int64_t>(parts);
        lists.part_folded[t] =
            fold_band(r0, r1, N, A, iRu, rows, lists.columns, below, above, lists.part_choice[t]);
    });
    p = pivot_choice{};
    for (std::size_t t = 0; t < parts; ++t)
        if (!lists.part_folded[t]) return false;
    for (std::size_t t = 0; t < parts; ++t) {
        const pivot_choice& c = lists.part_choice[t];
        if (c.IU >= 0) p.offer(c.IU, c.JU, c.VALMAX);
    }
    return true;
}

}  // namespace

pivot_choice plain_pivot_search(std::int64_t N, const quad* A, const std::int32_t* iRu, const std::int32_t* jCu,
                                const row_slots& rows) {
    pivot_choice p;
    for (std::int64_t I = 0; I < N; ++I) {
        if (iRu[I] < 0) continue;
        const quad* const row = A + rows.slot_of_row[I];
        for (std::int64_t J = 0; J < N; ++J) {
            if (jCu[J] < 0) continue;
            p.offer(I, J, row[N * J]);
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
bool pivot_search_from_stats(std::int64_t N, const quad* A, const std::int32_t* iRu, const std::int32_t* jCu,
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
        // Each thread lists the band in a share of the columns. An element on
        // the edge anywhere sends the search to a narrower band, whichever
        // way the elements are then taken.
        const std::size_t parts = std::min<std::size_t>(static_cast<std::size_t>(pool.threads()), columns.size());
        if (lists.part_near.size() < parts) lists.part_near.resize(parts);
        lists.part_scan.resize(parts);
        pool.for_each(static_cast<std::int64_t>(parts), 1, [&](std::int64_t t) {
            const std::size_t c0 = columns.size() * static_cast<std::size_t>(t) / parts;
            const std::size_t c1 = columns.size() * static_cast<std::size_t>(t + 1) / parts;
            lists.part_scan[t] = static_cast<int>(
                scan_columns(A, N, iRu, rows, columns.data() + c0, c1 - c0, below, above, lists.part_near[t]));
        });
        bool on_edge = false;
        bool crowded = false;
        std::size_t listed = 0;
        for (std::size_t t = 0; t < parts; ++t) {
            on_edge = on_edge || lists.part_scan[t] == static_cast<int>(band_scan::on_edge);
            crowded = crowded || lists.part_scan[t] == static_cast<int>(band_scan::too_many);
            listed += lists.part_near[t].size();
        }
        if (on_edge) continue;
        if (crowded || listed > band_list_limit) {
            if (fold_band_shared(N, A, iRu, rows, lists, below, above, pool, p)) return true;
            continue;
        }
        // The plain loops (rows first, then columns) end with the first of the
        // largest elements in their order: the largest, and of equal ones
        // the one with the lowest row, then column.
        p = pivot_choice{};
        for (std::size_t t = 0; t < parts; ++t)
            for (const auto& [I, J] : lists.part_near[t]) {
                const quad x = quad_abs(A[rows.slot_of_row[I] + N * J]);
                const quad_order o = quad_cmp(p.VALMAX, x);
                if (p.IU < 0 || o == quad_order::less ||
                    (o == quad_order::equal && std::pair(I, J) < std::pair(p.IU, p.JU)))
                    p = pivot_choice{I, J, x};
            }
        return true;
    }
    return false;
}

}  // namespace tavrick
