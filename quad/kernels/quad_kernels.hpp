// Vector forms of the hot quad loops of the inverter and the accuracy check.
// Lane by lane every kernel performs exactly the binary64 steps of quad_mul,
// quad_sub and quad_add in quad.hpp; only the error of the leading product is
// taken from one fused multiply-add (some sums run as x*1 + y, which rounds
// once to the same bits as x + y). That error is exact, so it equals the
// Dekker form whenever two_product_range_safe holds for the operands; callers
// use the portable kernels (the plain quad.hpp code) for any other operands.
#pragma once

#include <cstdint>

#include "quad/number/quad.hpp"

namespace tavrick {

enum class kernel_isa { portable, avx2, avx512 };

// One row's membership of the pivot search: both words all ones or both zero,
// laid out like a quad so that it deinterleaves with the matrix.
struct row_mask {
    std::uint64_t hi;
    std::uint64_t lo;
};

// The multipliers of several queued steps, packed for update_column_steps:
// step after step, step_stride doubles apart; within a step, rows in groups
// of 8, each group the 8 high parts and then the 8 low parts. A group's rows
// lie in the order 0 4 1 5 2 6 3 7, the order in which in-lane unpacks take
// 8 quads of a column apart into 512-bit vectors of high and low parts (and
// in which the AVX2 kernels' unpacks take a group's two halves apart), so
// that no kernel needs a cross-lane permutation, which takes a multiply
// pipe, to set a column's rows beside their multipliers.
inline constexpr std::int64_t packed_group_rows = 8;
inline constexpr std::int64_t packed_step_doubles = 2 * packed_group_rows;
// Where row i's high part lies in a step's packed multipliers (its low part
// lies packed_group_rows further on); for a group's first row, where the
// group starts.
inline constexpr std::int64_t packed_place(std::int64_t i) {
    const std::int64_t w = i % packed_group_rows;
    return i / packed_group_rows * packed_step_doubles + 2 * (w % 4) + w / 4;
}
// The most steps update_column_steps takes at once.
inline constexpr int max_queued_steps = 64;

// Magnitudes of a column at the rows of a mask: largest |hi| and |lo|, and
// whether any part is infinite or NaN (then the maxima mean nothing).
struct column_stats {
    double max_hi;
    double max_lo;
    bool nonfinite;
};

// Widens st by x when the mask holds x's row open.
inline void add_to_stats(column_stats& st, quad x, const row_mask& m) {
    if (m.hi == 0) return;
    const double h = std::fabs(x.hi);
    const double l = std::fabs(x.lo);
    if (!(h < INFINITY) || !(l < INFINITY)) st.nonfinite = true;
    if (h > st.max_hi) st.max_hi = h;
    if (l > st.max_lo) st.max_lo = l;
}

struct quad_kernels {
    const char* name;
    // col[i] = quad_sub(col[i], quad_mul(r, mult[i])) for i < n.
    void (*update_column)(quad* col, const quad* mult, quad r, std::int64_t n);
    // The same, then the statistics of the new column at the masked rows.
    void (*update_column_stats)(quad* col, const quad* mult, quad r, std::int64_t n, const row_mask* mask,
                                column_stats& st);
    void (*scan_column)(const quad* col, std::int64_t n, const row_mask* mask, column_stats& st);
    // out[i + c*ldo] = sum over k ascending of quad_mul(a[i + k*lda], b[k + c*ldb]),
    // accumulated by quad_add from zero (with resume, from out's own value,
    // so that a long sum can be taken in parts of its depth), for i < rows
    // and c < cols.
    void (*product_block)(const quad* a, std::int64_t lda, const quad* b, std::int64_t ldb, std::int64_t depth,
                          std::int64_t rows, std::int64_t cols, quad* out, std::int64_t ldo, bool resume);
    // Several steps one after another on rows [0, n): for s < count,
    // col[i] = quad_sub(col[i], quad_mul(r[s], m_s[i])), where m_s[i] has its
    // high part at packed[s*step_stride + (i/8)*16 + i%8] and its low part 8
    // further on. Each row stays in registers over all the steps. With st
    // not null, the new rows at the mask's open rows also widen *st (which
    // is not reset, so a column can be done by segments).
    void (*update_column_steps)(quad* col, std::int64_t n, const double* packed, std::int64_t step_stride,
                                const quad* r, int count, const row_mask* mask, column_stats* st);
    // out[i] = quad_mul(a[i], factor) for i < n.
    void (*scale)(const quad* a, quad factor, quad* out, std::int64_t n);
    // v[i] = quad_sub(v[i], quad_mul(x[i], m)) for i < n.
    void (*subtract_products)(quad* v, const quad* x, quad m, std::int64_t n);
    // A step's multipliers from its pivot column, rows [0, n) from the first
    // row of a group: each packed as update_column_steps reads it (its high
    // part at packed[(i/8)*16 + i%8], its low part 8 further on), then
    // col[i] = quad_neg(quad_div(col[i], d)).
    void (*pack_multipliers)(quad* col, std::int64_t n, quad d, double* packed);
};

bool kernel_isa_supported(kernel_isa isa);
kernel_isa best_kernel_isa();
// The kernels of an instruction set the processor has; an unsupported request
// gives the best supported set.
const quad_kernels& kernels_for(kernel_isa isa);
const quad_kernels& portable_kernels();
// A deliberately wrong variant whose product contracts a.lo*b.hi + (a.hi+a.lo)*b.lo
// into one fused multiply-add: it must not pass a bit comparison. Tests only;
// null when the processor has no vector instruction set.
const quad_kernels* contracted_kernels_for_tests(kernel_isa isa);

// Range of the high parts of a set of two_product operands.
struct operand_range {
    double max_abs = 0.0;          // largest |hi|
    double min_abs_nonzero = 0.0;  // smallest non-zero |hi|, 0 when all are zero
    bool nonfinite = false;
};
void widen_range(operand_range& r, double hi);
// Widens r by the range of a part of the operands.
void merge_range(operand_range& r, const operand_range& part);
operand_range range_of_hi(const quad* v, std::int64_t n);
// The range of the high parts of the quotients x / d for x of range a (the
// quotient of the high parts, rounded, keeps their order); nonfinite when d
// is zero or a quotient overflows or vanishes.
operand_range quotient_range(const operand_range& a, double d);
// True when every product of an operand of x with one of y gives the same
// exact error pair from a fused multiply-add as from Dekker's splitting: all
// finite, no scaling at 2^960, no overflow and no product near underflow.
bool two_product_range_safe(const operand_range& x, const operand_range& y);

}  // namespace tavrick
