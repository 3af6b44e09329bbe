// Coe*Pow - I by blocks of rows: the threads share the columns of a block,
// the kernels keep a tile of sums in registers over a part of the NC range
// at a time, and the calling thread then folds the block's elements into the
// maximum in the plain row-by-row order, so the result does not depend on the
// tiling.
#include "quad/linear/accuracy_check_fast.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "quad/base/aligned_array.hpp"
#include "quad/base/worker_pool.hpp"

namespace tavrick {
namespace {

constexpr std::int64_t block_rows = 32;
// A whole vector of rows for every instruction set (4 or 8 lanes).
constexpr std::int64_t group_rows = 8;
constexpr std::int64_t tile_cols = 24;
// The sums are taken over this much of the depth at a time (each resumed in
// the same order), so that a thread's columns of Pow and the block's rows of
// Coe for that part stay in the core's second-level cache (about 450 KB).
constexpr std::int64_t depth_part = 512;

operand_range range_of_matrix(std::int64_t n, const quad* m, worker_pool& pool) {
    std::vector<operand_range> parts(static_cast<std::size_t>(n));
    pool.for_each(n, 16, [&](std::int64_t j) { parts[static_cast<std::size_t>(j)] = range_of_hi(m + n * j, n); });
    operand_range r;
    for (const operand_range& p : parts) merge_range(r, p);
    return r;
}

}  // namespace

quad inversion_error_fast(std::int64_t n, const quad* Coe, const quad* Pow, accuracy_row_hook hook,
                          const fast_path_settings& settings) {
    int threads = settings.threads > 0 ? settings.threads : worker_pool::default_threads();
    if (n < 64) threads = 1;
    worker_pool pool(threads);
    aligned_array<quad> block;
    if (n < 1 || !block.allocate(static_cast<std::uint64_t>(block_rows) * static_cast<std::uint64_t>(n)))
        return inversion_error(n, Coe, Pow, hook);
    // Coe supplies the first operand of every product, Pow the second.
    const operand_range coe_range = range_of_matrix(n, Coe, pool);
    const operand_range pow_range = range_of_matrix(n, Pow, pool);
    const quad_kernels& kernels =
        two_product_range_safe(coe_range, pow_range) ? kernels_for(settings.isa) : portable_kernels();
    // The vector kernels take the rows a whole vector at a time, and each row
    // past the last whole vector alone, at a vector's cost. Where the last
    // block has two or more rows past a group of 8, they are copied into a
    // group of their own, its other rows zero: their sums are left unread.
    aligned_array<quad> last_group;
    const std::int64_t rest = n % block_rows % group_rows;
    const bool pad_last = rest >= 2 && &kernels != &portable_kernels() &&
                          last_group.allocate(static_cast<std::uint64_t>(group_rows) * static_cast<std::uint64_t>(n));

    quad COEPOWMAX = quad_zero;
    double passed_over_below = 0.0;
    if (hook) hook(0, n);
    const std::int64_t n_tiles = (n + tile_cols - 1) / tile_cols;
    for (std::int64_t r0 = 0; r0 < n; r0 += block_rows) {
        const std::int64_t rows = std::min(block_rows, n - r0);
        if (hook)
            for (std::int64_t r = 0; r < rows; ++r) hook(r0 + r + 1, n);
        const bool padded = pad_last && rows < block_rows;
        const std::int64_t direct = padded ? rows - rest : rows;
        if (padded)
            for (std::int64_t k = 0; k < n; ++k)
                for (std::int64_t r = 0; r < group_rows; ++r)
                    last_group[r + group_rows * k] = r < rest ? Coe[r0 + direct + r + n * k] : quad_zero;
        pool.for_each(n_tiles, 1, [&](std::int64_t t) {
            const std::int64_t c0 = t * tile_cols;
            const std::int64_t cols = std::min(tile_cols, n - c0);
            quad* const out = block.data() + block_rows * c0;
            for (std::int64_t k0 = 0; k0 < n; k0 += depth_part) {
                const std::int64_t depth = std::min(depth_part, n - k0);
                kernels.product_block(Coe + r0 + n * k0, n, Pow + n * c0 + k0, n, depth, direct, cols, out, block_rows,
                                      k0 > 0);
                if (padded)
                    kernels.product_block(last_group.data() + group_rows * k0, group_rows, Pow + n * c0 + k0, n, depth,
                                          group_rows, cols, out + direct, block_rows, k0 > 0);
            }
        });
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::int64_t NROW = r0 + r;
            for (std::int64_t NCOL = 0; NCOL < n; ++NCOL) {
                quad COEPOW = block[r + block_rows * NCOL];
                if (NROW == NCOL) COEPOW = quad_sub(COEPOW, quad_one);
                // An element whose high part lies clearly below the largest so
                // far cannot replace it (its low part is at most half an ulp of
                // its high part), so the exact comparison is left out. NaN is
                // never passed over, and once the largest is infinite or NaN
                // the bound is NaN and nothing is.
                if (std::fabs(COEPOW.hi) < passed_over_below) continue;
                const quad magnitude = quad_abs(COEPOW);
                if (quad_gt(magnitude, COEPOWMAX)) {
                    COEPOWMAX = magnitude;
                    passed_over_below = COEPOWMAX.hi - COEPOWMAX.hi * 0x1p-40;
                }
            }
        }
    }
    return COEPOWMAX;
}

}  // namespace tavrick
