// Gauss-Jordan with full pivoting, bit for bit the steps of gauss_jordan.cpp.
//
// What is done differently, and why the bits stay the same:
// - The updates of one step are independent of each other, so columns go to
//   threads and rows to vector lanes; each element still gets quad_sub(a,
//   quad_mul(pivot row value, multiplier)) with the steps of quad.hpp.
// - A column whose pivot has been taken is read by nothing until the end, so
//   its updates (and its part of the row exchanges) wait in a short queue and
//   are applied several steps at a time, each still in step order.
// - The elimination pass records, per column, the largest |hi| and |lo| of the
//   rows still open. From them the search of the next step needs to compare
//   only the elements near the largest one, in the plain order; any case the
//   shortcut cannot decide exactly (infinities, NaN, all zero, an element at
//   the edge of the band) runs the plain search instead.
#include "quad/inverter_fast.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "quad/quad_array.hpp"
#include "run/progress_bar.hpp"
#include "run/units.hpp"

namespace tavrick {
namespace {

constexpr row_mask row_open{~std::uint64_t{0}, ~std::uint64_t{0}};
constexpr row_mask row_closed{0, 0};

struct pivot_choice {
    std::int64_t IU = -1;  // 0-based; -1: none found
    std::int64_t JU = -1;
    quad VALMAX = quad_zero;
};

pivot_choice plain_search(std::int64_t N, const quad* A, const std::int32_t* iRu, const std::int32_t* jCu) {
    pivot_choice p;
    for (std::int64_t I = 0; I < N; ++I) {
        if (iRu[I] < 0) continue;
        for (std::int64_t J = 0; J < N; ++J) {
            if (jCu[J] < 0) continue;
            const quad candidate = quad_abs(A[I + N * J]);
            if (quad_lt(p.VALMAX, candidate)) {
                p.VALMAX = candidate;
                p.IU = I;
                p.JU = J;
            }
        }
    }
    return p;
}

// The plain search restricted to the elements whose |hi| lies above a cut
// well inside the neighbourhood of the largest one. For finite quads whose low
// parts are tiny beside the largest |hi|, quad_lt orders any element below the
// cut under any element above it, and the first element above it replaces
// whatever came before; so the plain order over these elements alone ends
// with the same pivot. Elements too close to the cut to be sure of that send
// the search back to the plain form.
pivot_choice search_from_stats(std::int64_t N, const quad* A, const std::int32_t* iRu, const std::int32_t* jCu,
                               const column_stats* st, std::vector<std::pair<std::int64_t, std::int64_t>>& near) {
    double H = 0.0;
    double max_lo = 0.0;
    bool nonfinite = false;
    for (std::int64_t J = 0; J < N; ++J) {
        if (jCu[J] < 0) continue;
        nonfinite = nonfinite || st[J].nonfinite;
        H = std::max(H, st[J].max_hi);
        max_lo = std::max(max_lo, st[J].max_lo);
    }
    if (nonfinite || !(H > 0.0) || !(max_lo <= H * 0x1p-50)) return plain_search(N, A, iRu, jCu);
    const double cut = H - H * 0x1p-10;
    const double below = cut - cut * 0x1p-45;
    const double above = cut + cut * 0x1p-45;
    near.clear();
    for (std::int64_t J = 0; J < N; ++J) {
        if (jCu[J] < 0 || st[J].max_hi < below) continue;
        const quad* col = A + N * J;
        for (std::int64_t I = 0; I < N; ++I) {
            if (iRu[I] < 0) continue;
            const double a = std::fabs(col[I].hi);
            if (a < below) continue;
            if (a <= above) return plain_search(N, A, iRu, jCu);
            near.emplace_back(I, J);
        }
    }
    std::sort(near.begin(), near.end());  // rows first, then columns, as the plain loops go
    pivot_choice p;
    for (const auto& [I, J] : near) {
        const quad candidate = quad_abs(A[I + N * J]);
        if (quad_lt(p.VALMAX, candidate)) {
            p.VALMAX = candidate;
            p.IU = I;
            p.JU = J;
        }
    }
    return p;
}

// A step whose updates of the finished columns are still to be applied.
struct queued_step {
    std::int64_t L;    // 1-based step number
    std::int64_t IU;   // row exchanged with IU2 (0-based)
    std::int64_t IU2;  // pivot row
    quad VALMAX;       // signed pivot
    const quad* AMULT;
    operand_range amult_range;
};

struct column_kernels {
    const quad_kernels& fast;
    const quad_kernels& plain;
    const quad_kernels& pick(double pivot_row_hi, const operand_range& amult_range) const {
        operand_range r;
        widen_range(r, pivot_row_hi);
        return two_product_range_safe(r, amult_range) ? fast : plain;
    }
};

// One step's exchange of rows IU and IU2, with the scaling, and its update of
// one column.
void apply_step(quad* col, std::int64_t N, const queued_step& s, const column_kernels& k) {
    const quad t = col[s.IU];
    col[s.IU] = col[s.IU2];
    col[s.IU2] = quad_div(t, s.VALMAX);
    const quad r = col[s.IU2];
    k.pick(r.hi, s.amult_range).update_column(col, s.AMULT, r, N);
    col[s.IU2] = r;  // the pivot row is not updated
}

}  // namespace

void gauss_jordan_invert_fast(std::int64_t N, quad* A, quad& VALMIN, std::int32_t& IRANK, quad& DETN,
                              quad* VUSED, gauss_jordan_work work, gauss_jordan_step_hook hook,
                              const fast_path_settings& settings) {
    const std::int64_t batch = std::clamp(settings.batch_steps, 1, 64);
    aligned_array<row_mask> mask;
    aligned_array<column_stats> stats;
    aligned_array<std::int64_t> finished_at;  // step that finished the column, 0 while open
    aligned_array<quad> multipliers;
    aligned_array<std::int64_t> items;
    const std::uint64_t n = N > 0 ? static_cast<std::uint64_t>(N) : 0;
    if (N < 1 || !mask.allocate(n) || !stats.allocate(n) || !finished_at.allocate(n) ||
        !multipliers.allocate(n * static_cast<std::uint64_t>(batch)) || !items.allocate(2 * n)) {
        // Without room for the bookkeeping the plain form does the same work.
        gauss_jordan_invert(N, A, VALMIN, IRANK, DETN, VUSED, work, hook);
        return;
    }
    std::vector<queued_step> queue;
    queue.reserve(static_cast<std::size_t>(batch));
    std::vector<std::pair<std::int64_t, std::int64_t>> near;

    const column_kernels kernels{kernels_for(settings.isa), portable_kernels()};
    int threads = settings.threads > 0 ? settings.threads : omp_get_max_threads();
    if (N < 64) threads = 1;  // too little work per step to share

    std::int32_t* const iRu = work.iRu;
    std::int32_t* const jCu = work.jCu;
    quad* const Temp = work.Temp;
    auto at = [A, N](std::int64_t i, std::int64_t j) -> quad& { return A[i + N * j]; };

    DETN = quad_zero;
    for (std::int64_t k = 0; k < N; ++k) VUSED[k] = quad_zero;
    IRANK = 0;
    VALMIN = quad_zero;
    for (std::int64_t k = 0; k < N; ++k) {
        iRu[k] = static_cast<std::int32_t>(k + 1);
        jCu[k] = static_cast<std::int32_t>(k + 1);
        Temp[k] = quad_zero;
        mask[k] = row_open;
        finished_at[k] = 0;
    }

    // Applies the queued steps to the columns finished before them.
    auto queued_work = [&](std::int64_t J) {
        quad* const col = A + N * J;
        for (const queued_step& s : queue)
            if (s.L > finished_at[J]) apply_step(col, N, s, kernels);
    };

    if (hook) hook(0, N);
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (std::int64_t J = 0; J < N; ++J) kernels.fast.scan_column(A + N * J, N, mask.data(), stats[J]);

    for (std::int64_t L = 1; L <= N; ++L) {
        if (hook) hook(L, N);
        const pivot_choice choice = search_from_stats(N, A, iRu, jCu, stats.data(), near);
        quad VALMAX = choice.VALMAX;
        const std::int64_t IU = choice.IU;
        const std::int64_t JU = choice.JU;

        if (L == 1) {
            VALMIN = quad_mul(VALMAX, quad_1e_minus_20);
            DETN = VALMAX;
        }
        if (IU < 0) break;
        if (quad_lt(VALMAX, VALMIN)) break;

        IRANK = IRANK + 1;
        if (L > 1) DETN = quad_mul(DETN, VALMAX);

        VALMAX = at(IU, JU);
        const std::int64_t IU2 = jCu[JU] - 1;
        const std::int64_t JU2 = iRu[IU] - 1;
        VUSED[L - 1] = VALMAX;

        // Column exchange; both columns are open, so up to date.
        for (std::int64_t k = 0; k < N; ++k) Temp[k] = at(k, JU);
        const std::int32_t t = iRu[IU];
        for (std::int64_t k = 0; k < N; ++k) at(k, JU) = at(k, JU2);
        iRu[IU] = iRu[IU2];
        for (std::int64_t k = 0; k < N; ++k) at(k, JU2) = Temp[k];
        iRu[IU2] = -std::abs(t);

        // Row exchange with scaling in the open columns; the finished ones get
        // it from the queue, in its place before this step's update.
        for (std::int64_t k = 0; k < N; ++k) {
            if (finished_at[k] != 0) continue;
            const quad row_value = at(IU, k);
            at(IU, k) = at(IU2, k);
            at(IU2, k) = quad_div(row_value, VALMAX);
        }
        const std::int32_t s = jCu[JU];
        jCu[JU] = jCu[JU2];
        jCu[JU2] = -std::abs(s);

        quad* const AMULT = multipliers.data() + static_cast<std::int64_t>(queue.size()) * N;
        quad* const pivot_col = A + N * JU2;
        for (std::int64_t I = 0; I < N; ++I) AMULT[I] = pivot_col[I];
        queue.push_back(queued_step{L, IU, IU2, VALMAX, AMULT, range_of_hi(AMULT, N)});
        mask[IU2] = row_closed;
        finished_at[JU2] = L;

        // Work of this pass: the open columns (with the statistics for the next
        // search), then, when the queue is full, the finished columns.
        std::int64_t n_open = 0;
        for (std::int64_t J = 0; J < N; ++J)
            if (finished_at[J] == 0) items[n_open++] = J;
        std::int64_t n_items = n_open;
        const bool flush = static_cast<std::int64_t>(queue.size()) == batch;
        if (flush) {
            for (std::int64_t J = 0; J < N; ++J)
                if (finished_at[J] != 0 && finished_at[J] < L) items[n_items++] = J;
        }
        const queued_step& step = queue.back();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
        for (std::int64_t w = 0; w < n_items; ++w) {
            const std::int64_t J = items[w];
            if (w < n_open) {
                quad* const col = A + N * J;
                const quad r = col[IU2];
                kernels.pick(r.hi, step.amult_range)
                    .update_column_stats(col, AMULT, r, N, mask.data(), stats[J]);
                col[IU2] = r;  // the pivot row is not updated
            } else {
                queued_work(J);
            }
        }
        if (flush) queue.clear();

        for (std::int64_t I = 0; I < N; ++I) {
            if (I != IU2) pivot_col[I] = quad_neg(quad_div(AMULT[I], VALMAX));
        }
        pivot_col[IU2] = quad_div(quad_one, VALMAX);
    }

    if (!queue.empty()) {
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
        for (std::int64_t J = 0; J < N; ++J)
            if (finished_at[J] != 0) queued_work(J);
        queue.clear();
    }

    // Rows and columns never pivoted are zero in the partial inverse.
    for (std::int64_t I = 0; I < N; ++I) {
        if (iRu[I] > 0) {
            for (std::int64_t k = 0; k < N; ++k) at(I, k) = quad_zero;
        }
        if (jCu[I] > 0) {
            for (std::int64_t k = 0; k < N; ++k) at(k, I) = quad_zero;
        }
    }
}

}  // namespace tavrick
