#include "quad/linear/accuracy_check.hpp"

#include "quad/base/aligned_array.hpp"

namespace tavrick {
namespace {

// One element of Coe*Pow: the row of Coe at stride row_stride, the column of
// Pow contiguous, summed with NC ascending.
inline quad row_times_column(std::int64_t n, const quad* coe_row, std::int64_t row_stride,
                             const quad* pow_col) {
    quad COEPOW = quad_zero;
    for (std::int64_t NC = 0; NC < n; ++NC)
        COEPOW = quad_add(COEPOW, quad_mul(coe_row[NC * row_stride], pow_col[NC]));
    return COEPOW;
}

}  // namespace

quad inversion_error(std::int64_t n, const quad* Coe, const quad* Pow, accuracy_row_hook hook) {
    quad COEPOWMAX = quad_zero;
    // A contiguous copy of the current row of Coe keeps the inner loop on unit
    // stride; without it the strided row is read directly (same sums).
    aligned_array<quad> row;
    const bool have_row = n > 0 && row.allocate(static_cast<std::uint64_t>(n));
    if (hook) hook(0, n);
    for (std::int64_t NROW = 0; NROW < n; ++NROW) {
        if (hook) hook(NROW + 1, n);
        const quad* coe_row = Coe + NROW;
        std::int64_t stride = n;
        if (have_row) {
            for (std::int64_t NC = 0; NC < n; ++NC) row[NC] = Coe[NROW + n * NC];
            coe_row = row.data();
            stride = 1;
        }
        for (std::int64_t NCOL = 0; NCOL < n; ++NCOL) {
            quad COEPOW = row_times_column(n, coe_row, stride, Pow + n * NCOL);
            if (NROW == NCOL) COEPOW = quad_sub(COEPOW, quad_one);
            const quad magnitude = quad_abs(COEPOW);
            if (quad_gt(magnitude, COEPOWMAX)) COEPOWMAX = magnitude;
        }
    }
    return COEPOWMAX;
}

}  // namespace tavrick
