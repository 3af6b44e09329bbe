// Gauss-Jordan with full pivoting, bit for bit the steps of gauss_jordan.cpp.
//
// What is done differently, and why the bits stay the same:
// - The updates of one step are independent of each other, so columns go to
//   threads and rows to vector lanes; each element still gets quad_sub(a,
//   quad_mul(pivot row value, multiplier)) with the steps of quad.hpp.
// - A column's updates (and its part of the row exchanges) may wait in a
//   queue and be applied several steps at a time, each still in step order:
//   this keeps a column in cache over many steps instead of streaming the
//   whole matrix through memory at every step. The queue is applied to every
//   column when it is full.
// - Finished columns are read by nothing until the end. An open column is
//   read by the pivot search, so it keeps a bound on its magnitudes that each
//   queued step widens; only the columns whose bound reaches the band of the
//   largest elements are brought up to date before a search. The value a
//   column has in the pivot row is traced through the queue for that one
//   element, with the same operations as the full update.
// - Up-to-date columns carry the largest |hi| and |lo| of the rows still open.
//   From them the search needs to compare only the elements near the largest
//   one, in the plain order; any case the shortcut cannot decide exactly
//   (infinities, NaN, all zero, an element at the edge of the band) brings
//   every open column up to date and runs the plain search instead.
#include "quad/inverter_fast.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "quad/quad_array.hpp"
#include "quad/worker_pool.hpp"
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
// with the same pivot. Columns that are not up to date take part only through
// a bound on their magnitudes, which must lie below the cut. Returns false
// when it cannot decide (infinities, NaN, all zero, an element at the edge of
// the band); the caller then runs the plain search on an up-to-date matrix.
bool search_from_stats(std::int64_t N, const quad* A, const std::int32_t* iRu, const std::int32_t* jCu,
                       const column_stats* st, const bool* current,
                       std::vector<std::pair<std::int64_t, std::int64_t>>& near, pivot_choice& p) {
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
    const double cut = H - H * 0x1p-10;
    const double below = cut - cut * 0x1p-45;
    const double above = cut + cut * 0x1p-45;
    near.clear();
    for (std::int64_t J = 0; J < N; ++J) {
        if (jCu[J] < 0 || !current[J] || st[J].max_hi < below) continue;
        const quad* col = A + N * J;
        for (std::int64_t I = 0; I < N; ++I) {
            if (iRu[I] < 0) continue;
            const double a = std::fabs(col[I].hi);
            if (a < below) continue;
            if (a <= above) return false;
            near.emplace_back(I, J);
        }
    }
    std::sort(near.begin(), near.end());  // rows first, then columns, as the plain loops go
    p = pivot_choice{};
    for (const auto& [I, J] : near) {
        const quad candidate = quad_abs(A[I + N * J]);
        if (quad_lt(p.VALMAX, candidate)) {
            p.VALMAX = candidate;
            p.IU = I;
            p.JU = J;
        }
    }
    return true;
}

// A step whose updates are still to be applied to some columns.
struct queued_step {
    std::int64_t L;    // 1-based step number
    std::int64_t IU;   // row exchanged with IU2 (0-based)
    std::int64_t IU2;  // pivot row
    quad VALMAX;       // signed pivot
    const quad* AMULT;
    operand_range amult_range;
    quad* r;  // per column: its value in the pivot row, exchanged and scaled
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

// The value that row I of a column would hold after the queued steps from
// `first` on, traced back through the row exchanges and then updated forward
// one element only, with the operations of the full update.
quad element_after(const quad* col, std::int64_t J, std::int64_t I, const std::vector<queued_step>& queue,
                   std::size_t first) {
    std::size_t t = queue.size();
    std::int64_t row = I;
    std::int64_t rows[64];
    quad v;
    for (;;) {
        if (t == first) {
            v = col[row];
            break;
        }
        --t;
        const queued_step& s = queue[t];
        rows[t - first] = row;
        if (row == s.IU2) {
            v = s.r[J];  // the pivot row of that step: exchanged, scaled, not updated
            ++t;
            break;
        }
        if (row == s.IU) row = s.IU2;
    }
    for (; t < queue.size(); ++t) {
        const queued_step& s = queue[t];
        v = quad_sub(v, quad_mul(s.r[J], s.AMULT[rows[t - first]]));
    }
    return v;
}

// A bound on the magnitudes (|hi| + |lo|, with room for rounding) of a
// column's elements in the open rows.
double magnitude_bound(const column_stats& st) {
    if (st.nonfinite || !(st.max_lo <= st.max_hi * 0x1p-50)) return INFINITY;
    return (st.max_hi + st.max_lo) * (1.0 + 0x1p-40);
}

}  // namespace

void gauss_jordan_invert_fast(std::int64_t N, quad* A, quad& VALMIN, std::int32_t& IRANK, quad& DETN,
                              quad* VUSED, gauss_jordan_work work, gauss_jordan_step_hook hook,
                              const fast_path_settings& settings) {
    const std::int64_t batch = std::clamp(settings.batch_steps, 1, 64);
    aligned_array<row_mask> mask;
    aligned_array<column_stats> stats;
    aligned_array<std::int64_t> applied;  // last step applied to the column
    aligned_array<double> bound;          // open columns: bound on the open rows' magnitudes
    aligned_array<quad> multipliers;
    aligned_array<quad> row_values;
    aligned_array<std::int64_t> items;
    const std::uint64_t n = N > 0 ? static_cast<std::uint64_t>(N) : 0;
    const std::uint64_t queued = n * static_cast<std::uint64_t>(batch);
    if (N < 1 || !mask.allocate(n) || !stats.allocate(n) || !applied.allocate(n) || !bound.allocate(n) ||
        !multipliers.allocate(queued) || !row_values.allocate(queued) || !items.allocate(n)) {
        // Without room for the bookkeeping the plain form does the same work.
        gauss_jordan_invert(N, A, VALMIN, IRANK, DETN, VUSED, work, hook);
        return;
    }
    std::vector<char> current_flags(n);
    bool* const current = reinterpret_cast<bool*>(current_flags.data());
    std::vector<queued_step> queue;
    queue.reserve(static_cast<std::size_t>(batch));
    std::vector<std::pair<std::int64_t, std::int64_t>> near;

    const column_kernels kernels{kernels_for(settings.isa), portable_kernels()};
    int threads = settings.threads > 0 ? settings.threads : worker_pool::default_threads();
    if (N < 64) threads = 1;  // too little work per step to share
    worker_pool pool(threads);

    std::int32_t* const iRu = work.iRu;
    std::int32_t* const jCu = work.jCu;
    quad* const Temp = work.Temp;
    auto at = [A, N](std::int64_t i, std::int64_t j) -> quad& { return A[i + N * j]; };

    gauss_jordan_start(N, VALMIN, IRANK, DETN, VUSED, work);
    for (std::int64_t k = 0; k < N; ++k) {
        mask[k] = row_open;
        applied[k] = 0;
    }

    // Brings a column up to date with the queue; an open one also gets its
    // statistics and bound. Every column has had all steps before the queue.
    std::int64_t steps_done = 0;
    auto catch_up = [&](std::int64_t J) {
        quad* const col = A + N * J;
        for (const queued_step& s : queue)
            if (s.L > applied[J]) apply_step(col, N, s, kernels);
        applied[J] = steps_done;
        if (jCu[J] >= 0) {
            kernels.fast.scan_column(col, N, mask.data(), stats[J]);
            bound[J] = magnitude_bound(stats[J]);
        }
    };
    auto catch_up_all = [&](bool open_only) {
        std::int64_t count = 0;
        for (std::int64_t J = 0; J < N; ++J)
            if (applied[J] < steps_done && (!open_only || jCu[J] >= 0)) items[count++] = J;
        pool.for_each(count, 2, [&](std::int64_t w) { catch_up(items[w]); });
    };
    auto all_open_current = [&] {
        for (std::int64_t J = 0; J < N; ++J) current[J] = jCu[J] >= 0 && applied[J] == steps_done;
    };

    if (hook) hook(0, N);
    pool.for_each(N, 16, [&](std::int64_t J) {
        kernels.fast.scan_column(A + N * J, N, mask.data(), stats[J]);
        bound[J] = magnitude_bound(stats[J]);
    });

    for (std::int64_t L = 1; L <= N; ++L) {
        if (hook) hook(L, N);
        // Columns behind the queue whose bound reaches the band of the search
        // are brought up to date, largest bound first, until the band (which
        // only rises) lies above every bound left; those columns cannot hold
        // the pivot.
        all_open_current();
        {
            double H = 0.0;
            std::int64_t count = 0;
            for (std::int64_t J = 0; J < N; ++J) {
                if (jCu[J] < 0) continue;
                if (current[J]) H = std::max(H, stats[J].max_hi);
                else items[count++] = J;
            }
            std::sort(items.data(), items.data() + count,
                      [&](std::int64_t a, std::int64_t b) { return !(bound[a] <= bound[b]); });
            std::int64_t done = 0;
            std::int64_t round = 2 * static_cast<std::int64_t>(pool.threads());
            while (done < count) {
                const double cut = H - H * 0x1p-10;
                if (bound[items[done]] < cut - cut * 0x1p-45) break;
                const std::int64_t take = std::min(round, count - done);
                pool.for_each(take, 1, [&](std::int64_t w) { catch_up(items[done + w]); });
                for (std::int64_t w = done; w < done + take; ++w) H = std::max(H, stats[items[w]].max_hi);
                done += take;
                round *= 2;
            }
        }
        all_open_current();
        pivot_choice choice;
        if (!search_from_stats(N, A, iRu, jCu, stats.data(), current, near, choice)) {
            catch_up_all(true);
            choice = plain_search(N, A, iRu, jCu);
        }
        quad VALMAX = choice.VALMAX;
        const std::int64_t IU = choice.IU;
        const std::int64_t JU = choice.JU;

        if (!gauss_jordan_accept_pivot(L, VALMAX, IU, VALMIN, IRANK, DETN)) break;

        VALMAX = at(IU, JU);
        const std::int64_t IU2 = jCu[JU] - 1;
        const std::int64_t JU2 = iRu[IU] - 1;
        VUSED[L - 1] = VALMAX;

        // Column exchange of two open columns: their queued work, values in
        // the pivot row and bookkeeping go with them.
        gauss_jordan_exchange_columns(N, A, iRu, Temp, IU, JU, IU2, JU2);
        std::swap(applied[JU], applied[JU2]);
        std::swap(stats[JU], stats[JU2]);
        std::swap(bound[JU], bound[JU2]);
        for (queued_step& q : queue) std::swap(q.r[JU], q.r[JU2]);

        // The pivot row of every column, exchanged and scaled, as the plain
        // row exchange leaves it; the exchange itself waits in the queue.
        const std::size_t slot = queue.size();
        quad* const r = row_values.data() + static_cast<std::int64_t>(slot) * N;
        pool.for_each(N, 64, [&](std::int64_t J) {
            if (jCu[J] < 0 && J != JU2) return;  // finished columns get it from the queue
            std::size_t first = 0;
            while (first < slot && queue[first].L <= applied[J]) ++first;
            r[J] = quad_div(element_after(A + N * J, J, IU, queue, first), VALMAX);
        });
        const std::int32_t s = jCu[JU];
        jCu[JU] = jCu[JU2];
        jCu[JU2] = -std::abs(s);

        // The pivot column is up to date: exchange its rows now and keep it
        // as this step's multipliers.
        quad* const pivot_col = A + N * JU2;
        {
            const quad row_value = pivot_col[IU];
            pivot_col[IU] = pivot_col[IU2];
            pivot_col[IU2] = quad_div(row_value, VALMAX);
        }
        quad* const AMULT = multipliers.data() + static_cast<std::int64_t>(slot) * N;
        for (std::int64_t I = 0; I < N; ++I) AMULT[I] = pivot_col[I];
        mask[IU2] = row_closed;
        queue.push_back(queued_step{L, IU, IU2, VALMAX, AMULT, range_of_hi(AMULT, N), r});

        // The bounds of the open columns after this step's update.
        double amax = 0.0;
        for (std::int64_t I = 0; I < N; ++I) {
            if (iRu[I] < 0) continue;
            const double m = std::fabs(AMULT[I].hi) + std::fabs(AMULT[I].lo);
            amax = m < INFINITY ? std::max(amax, m) : INFINITY;
        }
        for (std::int64_t J = 0; J < N; ++J) {
            if (jCu[J] < 0) continue;
            const double rv = std::fabs(r[J].hi) + std::fabs(r[J].lo);
            const double grown = (bound[J] + rv * amax) * (1.0 + 0x1p-40) + 0x1p-960;
            bound[J] = grown < INFINITY ? grown : INFINITY;
        }

        for (std::int64_t I = 0; I < N; ++I) {
            if (I != IU2) pivot_col[I] = quad_neg(quad_div(AMULT[I], VALMAX));
        }
        pivot_col[IU2] = quad_div(quad_one, VALMAX);
        applied[JU2] = L;
        steps_done = L;

        if (static_cast<std::int64_t>(queue.size()) == batch) {
            catch_up_all(false);
            queue.clear();
        }
    }

    catch_up_all(false);
    queue.clear();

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
