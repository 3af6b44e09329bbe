// The arithmetic of the in-place Gauss-Jordan inversion with full pivoting,
// apart from its work-array allocation and its progress bar (inverter.cpp).
// This plain form is the bit reference for any faster variant.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "quad/number/quad.hpp"

namespace tavrick {

// Called at the start of step L (and with L = 0 before the first step).
using gauss_jordan_step_hook = void (*)(std::int64_t L, std::int64_t N);

// Work storage of one inversion: two label vectors and one quad vector of N.
struct gauss_jordan_work {
    std::int32_t* iRu;
    std::int32_t* jCu;
    quad* Temp;
};

// Inverts the column-major N x N matrix A in place. DETN, VUSED(1..N) and
// IRANK are set from scratch; VALMIN is 1e-20 times the largest input
// magnitude. hook may be null.
void gauss_jordan_invert(std::int64_t N, quad* A, quad& VALMIN, std::int32_t& IRANK, quad& DETN,
                         quad* VUSED, gauss_jordan_work work, gauss_jordan_step_hook hook);

// One elimination step: for every row I other than IU2 and every column J,
// A(I,J) = A(I,J) - A(IU2,J) * AMULT(I), with the multipliers AMULT(I) saved
// before the step (AMULT(IU2) is not read). Indices are 0-based here. The
// updates of a step are independent, so their order does not change a bit.
void gauss_jordan_eliminate(std::int64_t N, quad* A, std::int64_t IU2, const quad* AMULT);

// The state before step 1: outputs cleared, labels iRu(i) = jCu(i) = i, Temp zero.
inline void gauss_jordan_start(std::int64_t N, quad& VALMIN, std::int32_t& IRANK, quad& DETN, quad* VUSED,
                               gauss_jordan_work work) {
    DETN = quad_zero;
    for (std::int64_t k = 0; k < N; ++k) VUSED[k] = quad_zero;
    IRANK = 0;
    VALMIN = quad_zero;
    for (std::int64_t k = 0; k < N; ++k) {
        work.iRu[k] = static_cast<std::int32_t>(k + 1);
        work.jCu[k] = static_cast<std::int32_t>(k + 1);
        work.Temp[k] = quad_zero;
    }
}

// The decisions of step L on the pivot found (IU < 0: none): the threshold and
// DETN at the first step, the two end tests, then the rank and DETN. Returns
// false when elimination ends.
inline bool gauss_jordan_accept_pivot(std::int64_t L, quad VALMAX, std::int64_t IU, quad& VALMIN,
                                      std::int32_t& IRANK, quad& DETN) {
    if (L == 1) {
        VALMIN = quad_mul(VALMAX, quad_1e_minus_20);
        DETN = VALMAX;
    }
    if (IU < 0) return false;
    if (quad_lt(VALMAX, VALMIN)) return false;
    IRANK = IRANK + 1;
    if (L > 1) DETN = quad_mul(DETN, VALMAX);
    return true;
}

// Exchanges two columns of N rows, at column and target, through Temp; the
// row labels go with them, the one that moves to IU2 made negative.
inline void gauss_jordan_exchange_columns(std::int64_t N, quad* column, quad* target, std::int32_t* iRu,
                                          quad* Temp, std::int64_t IU, std::int64_t IU2) {
    for (std::int64_t k = 0; k < N; ++k) Temp[k] = column[k];
    const std::int32_t t = iRu[IU];
    for (std::int64_t k = 0; k < N; ++k) column[k] = target[k];
    iRu[IU] = iRu[IU2];
    for (std::int64_t k = 0; k < N; ++k) target[k] = Temp[k];
    iRu[IU2] = -std::abs(t);
}

// The same for columns JU and JU2 (0-based) of the column-major N x N matrix A.
inline void gauss_jordan_exchange_columns(std::int64_t N, quad* A, std::int32_t* iRu, quad* Temp,
                                          std::int64_t IU, std::int64_t JU, std::int64_t IU2,
                                          std::int64_t JU2) {
    gauss_jordan_exchange_columns(N, A + N * JU, A + N * JU2, iRu, Temp, IU, IU2);
}

}  // namespace tavrick
