// Choice of the kernel set from the processor's features at run time, and the
// portable set: the plain quad.hpp operations, bit for bit the reference.
#include "quad/kernels/isa_tables.hpp"

namespace tavrick {
namespace {

// Runs the quad column, product and packing kernels one element at a time, and picks the kernel
// table that matches the processor. The portable loops use only the plain quad operations and are
// gathered in portable_table, which is always available; kernels_for asks kernel_isa_supported
// before it hands out a vector table. The range functions at the end are separate: they track the
// magnitudes of operands so that two_product_range_safe can decide whether exact products by fused
// operations and by splitting agree.
void portable_update_column(quad* col, const quad* mult, quad r, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) col[i] = quad_sub(col[i], quad_mul(r, mult[i]));
}

void portable_update_column_stats(quad* col, const quad* mult, quad r, std::int64_t n, const row_mask* mask,
                                  column_stats& st) {
    // Starts afresh, so whatever st held before the call is lost and n == 0 leaves zero maxima.
    st = column_stats{0.0, 0.0, false};
    for (std::int64_t i = 0; i < n; ++i) {
        col[i] = quad_sub(col[i], quad_mul(r, mult[i]));
        add_to_stats(st, col[i], mask[i]);
    }
}

void portable_scan_column(const quad* col, std::int64_t n, const row_mask* mask, column_stats& st) {
    st = column_stats{0.0, 0.0, false};
    for (std::int64_t i = 0; i < n; ++i) add_to_stats(st, col[i], mask[i]);
}

void portable_product_block(const quad* a, std::int64_t lda, const quad* b, std::int64_t ldb, std::int64_t depth,
                            std::int64_t rows, std::int64_t cols, quad* out, std::int64_t ldo, bool resume) {
    for (std::int64_t c = 0; c < cols; ++c) {
        for (std::int64_t i = 0; i < rows; ++i) {
            // With resume, a sum split along the depth continues from out: depth 10 done as 6 and
            // then 4 adds the products in the same order as one call, so the bits match. Without
            // it, depth 0 writes zeros.
            quad acc = resume ? out[i + c * ldo] : quad_zero;
            for (std::int64_t k = 0; k < depth; ++k) acc = quad_add(acc, quad_mul(a[i + k * lda], b[k + c * ldb]));
            out[i + c * ldo] = acc;
        }
    }
}

void portable_update_column_steps(quad* col, std::int64_t n, const double* packed, std::int64_t step_stride,
                                  const quad* r, int count, const row_mask* mask, column_stats* st) {
    for (std::int64_t i = 0; i < n; ++i) {
        const double* const group = packed + packed_place(i);
        // The steps must run in queue order on each row, since every subtraction rounds and
        // another order could change the bits.
        for (int s = 0; s < count; ++s) {
            const double* const m = group + s * step_stride;
            col[i] = quad_sub(col[i], quad_mul(r[s], quad{m[0], m[packed_group_rows]}));
        }
        // Unlike the other statistics kernels, this one adds to *st without resetting it, so the
        // caller must initialise it. The mask is read only when st is given.
        if (st != nullptr) add_to_stats(*st, col[i], mask[i]);
    }
}

void portable_scale(const quad* a, quad factor, quad* out, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) out[i] = quad_mul(a[i], factor);
}

void portable_subtract_products(quad* v, const quad* x, quad m, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) v[i] = quad_sub(v[i], quad_mul(x[i], m));
}

void portable_pack_multipliers(quad* col, std::int64_t n, quad d, double* packed) {
    for (std::int64_t i = 0; i < n; ++i) {
        double* const at = packed + packed_place(i);
        // The undivided value is packed first, because the last line of the loop overwrites col[i]
        // with its negated quotient by d. The low part lies packed_group_rows doubles after the
        // high part, where portable_update_column_steps reads it.
        at[0] = col[i].hi;
        at[packed_group_rows] = col[i].lo;
        col[i] = quad_neg(quad_div(col[i], d));
    }
}

// The entries are positional and must follow the field order of quad_kernels.
const quad_kernels portable_table{"portable",
                                  &portable_update_column,      &portable_update_column_stats,
                                  &portable_scan_column,        &portable_product_block,
                                  &portable_update_column_steps, &portable_scale,
                                  &portable_subtract_products,  &portable_pack_multipliers};

}  // namespace

bool kernel_isa_supported(kernel_isa isa) {
    switch (isa) {
        case kernel_isa::portable:
            return true;
#if defined(__x86_64__)
        case kernel_isa::avx2:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
        case kernel_isa::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                   __builtin_cpu_supports("fma");
#endif
        default:
            return false;
    }
}

kernel_isa best_kernel_isa() {
    if (kernel_isa_supported(kernel_isa::avx512)) return kernel_isa::avx512;
    if (kernel_isa_supported(kernel_isa::avx2)) return kernel_isa::avx2;
    return kernel_isa::portable;
}

const quad_kernels& portable_kernels() { return portable_table; }

const quad_kernels& kernels_for(kernel_isa isa) {
    // An unsupported request gets the best set the processor has, not necessarily the portable
    // one.
    if (!kernel_isa_supported(isa)) isa = best_kernel_isa();
    switch (isa) {
#if defined(__x86_64__)
        case kernel_isa::avx512:
            return avx512_kernels;
        case kernel_isa::avx2:
            return avx2_kernels;
#endif
        default:
            return portable_table;
    }
}

// Returns null for the portable set and for unsupported ones, with no fallback, so callers must
// check the result.
const quad_kernels* contracted_kernels_for_tests(kernel_isa isa) {
    if (!kernel_isa_supported(isa)) return nullptr;
    switch (isa) {
#if defined(__x86_64__)
        case kernel_isa::avx512:
            return &avx512_contracted_kernels;
        case kernel_isa::avx2:
            return &avx2_contracted_kernels;
#endif
        default:
            return nullptr;
    }
}

void widen_range(operand_range& r, double hi) {
    const double a = std::fabs(hi);
    // Written as a negated comparison so that NaN is caught along with infinity.
    if (!(a < INFINITY)) {
        r.nonfinite = true;
        return;
    }
    if (a > r.max_abs) r.max_abs = a;
    // A zero minimum means no nonzero value has been seen yet. From an empty range, the values 0,
    // -3 and 0.5 give a maximum of 3 and a minimum of 0.5.
    if (a > 0.0 && (r.min_abs_nonzero == 0.0 || a < r.min_abs_nonzero)) r.min_abs_nonzero = a;
}

void merge_range(operand_range& r, const operand_range& part) {
    r.nonfinite = r.nonfinite || part.nonfinite;
    widen_range(r, part.max_abs);
    if (part.min_abs_nonzero > 0.0) widen_range(r, part.min_abs_nonzero);
}

operand_range range_of_hi(const quad* v, std::int64_t n) {
    operand_range r;
    for (std::int64_t i = 0; i < n; ++i) widen_range(r, v[i].hi);
    return r;
}

operand_range quotient_range(const operand_range& a, double d) {
    operand_range q;
    const double m = std::fabs(d);
    if (a.nonfinite || !(m > 0.0) || !(m < INFINITY)) {
        q.nonfinite = true;
        return q;
    }
    q.max_abs = a.max_abs / m;
    q.min_abs_nonzero = a.min_abs_nonzero / m;
    // A nonzero minimum that underflows to zero is flagged too, as it would otherwise read as "no
    // nonzero value": 1e-300 / 1e100 gives 0.
    q.nonfinite = !(q.max_abs < INFINITY) || (a.min_abs_nonzero > 0.0 && q.min_abs_nonzero == 0.0);
    return q;
}

bool two_product_range_safe(const operand_range& x, const operand_range& y) {
    if (x.nonfinite || y.nonfinite) return false;
    // Above this bound the reference scales the operand, and a large negative
    // operand would overflow Dekker's splitting.
    if (x.max_abs > two_product_scale_limit || y.max_abs > two_product_scale_limit) return false;
    // Must come before the last test, which an all-zero operand would fail with its minimum of 0.
    if (x.max_abs == 0.0 || y.max_abs == 0.0) return true;  // products of zeros agree in both forms
    // Every product and every partial product of the splitting stays normal.
    if (!(x.max_abs * y.max_abs < 0x1p1000)) return false;
    // The smallest nonzero product decides: minima of 2^-400 and 2^-300 give 2^-700 and pass,
    // while 2^-500 and 2^-400 give 2^-900 and fail.
    return x.min_abs_nonzero * y.min_abs_nonzero >= 0x1p-800;
}

}  // namespace tavrick
