// Gauss-Jordan with full pivoting. The pivot row and column go straight to the
// positions they hold in the inverse (tracked by the labels), so no
// unscrambling pass follows. The order of the steps, of the pivot search and
// of the operands in every formula decides the bits of the result.
#include "quad/linear/gauss_jordan.hpp"

#include <cstdlib>

namespace tavrick {

void gauss_jordan_eliminate(std::int64_t N, quad* A, std::int64_t IU2, const quad* AMULT) {
    for (std::int64_t J = 0; J < N; ++J) {
        quad* const col = A + N * J;
        const quad pivot_row_value = col[IU2];
        // The pivot row itself is skipped by splitting the row range around it.
        for (std::int64_t I = 0; I < IU2; ++I) col[I] = quad_sub(col[I], quad_mul(pivot_row_value, AMULT[I]));
        for (std::int64_t I = IU2 + 1; I < N; ++I) col[I] = quad_sub(col[I], quad_mul(pivot_row_value, AMULT[I]));
    }
}

void gauss_jordan_invert(std::int64_t N, quad* A, quad& VALMIN, std::int32_t& IRANK, quad& DETN,
                         quad* VUSED, gauss_jordan_work work, gauss_jordan_step_hook hook) {
    std::int32_t* const iRu = work.iRu;
    std::int32_t* const jCu = work.jCu;
    quad* const Temp = work.Temp;
    auto at = [A, N](std::int64_t i, std::int64_t j) -> quad& { return A[i + N * j]; };

    gauss_jordan_start(N, VALMIN, IRANK, DETN, VUSED, work);

    if (hook) hook(0, N);
    for (std::int64_t L = 1; L <= N; ++L) {
        // 0-based positions; -1 means no pivot found.
        std::int64_t IU = -1;
        std::int64_t JU = -1;
        quad VALMAX = quad_zero;
        if (hook) hook(L, N);

        // Rows outer, columns inner, strict test: the first largest magnitude wins.
        for (std::int64_t I = 0; I < N; ++I) {
            if (iRu[I] < 0) continue;
            const quad* row = A + I;
            for (std::int64_t J = 0; J < N; ++J) {
                if (jCu[J] < 0) continue;
                const quad candidate = quad_abs(row[N * J]);
                if (quad_lt(VALMAX, candidate)) {
                    VALMAX = candidate;
                    IU = I;
                    JU = J;
                }
            }
        }

        if (!gauss_jordan_accept_pivot(L, VALMAX, IU, VALMIN, IRANK, DETN)) break;

        VALMAX = at(IU, JU);
        const std::int64_t IU2 = jCu[JU] - 1;
        const std::int64_t JU2 = iRu[IU] - 1;
        VUSED[L - 1] = VALMAX;

        // Column exchange; it carries the row labels.
        gauss_jordan_exchange_columns(N, A, iRu, Temp, IU, JU, IU2, JU2);

        // Row exchange with the pivot row divided by the pivot; it carries the
        // column labels.
        for (std::int64_t k = 0; k < N; ++k) Temp[k] = at(IU, k);
        const std::int32_t s = jCu[JU];
        for (std::int64_t k = 0; k < N; ++k) at(IU, k) = at(IU2, k);
        jCu[JU] = jCu[JU2];
        for (std::int64_t k = 0; k < N; ++k) at(IU2, k) = quad_div(Temp[k], VALMAX);
        jCu[JU2] = -std::abs(s);

        // Temp is free again: it keeps the multipliers of this step.
        quad* const AMULT = Temp;
        quad* const pivot_col = A + N * JU2;
        for (std::int64_t I = 0; I < N; ++I) AMULT[I] = pivot_col[I];
        gauss_jordan_eliminate(N, A, IU2, AMULT);
        for (std::int64_t I = 0; I < N; ++I) {
            if (I != IU2) pivot_col[I] = quad_neg(quad_div(AMULT[I], VALMAX));
        }
        pivot_col[IU2] = quad_div(quad_one, VALMAX);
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
