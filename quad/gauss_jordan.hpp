// The arithmetic of the in-place Gauss-Jordan inversion with full pivoting,
// apart from its work-array allocation and its progress bar (inverter.cpp).
// This plain form is the bit reference for any faster variant.
#pragma once

#include <cstdint>

#include "quad/quad.hpp"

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

}  // namespace tavrick
