// In-place Gauss-Jordan inversion with full pivoting of an N x N quad matrix
// stored column by column.
#pragma once

#include <cstdint>

#include "quad/number/quad.hpp"

namespace tavrick {

void INVERTR16(std::int64_t N, quad* A, quad& VALMIN, std::int32_t& IRANK, quad& DETN, quad* VUSED);

}  // namespace tavrick
