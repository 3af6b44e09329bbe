// How far Coe*Pow is from the identity: the largest magnitude of its
// elements minus the identity, each element summed in quad arithmetic.
#pragma once

#include <cstdint>

#include "quad/number/quad.hpp"

namespace tavrick {

// Called at the start of row NROW (and with 0 before the first row).
using accuracy_row_hook = void (*)(std::int64_t NROW, std::int64_t n);

// max over all (NROW, NCOL) of |sum over NC ascending of Coe(NROW,NC)*Pow(NC,NCOL)
// minus the identity|, under the test a > b (an infinite or NaN element never
// becomes the maximum). Both matrices n x n, column by column. hook may be null.
quad inversion_error(std::int64_t n, const quad* Coe, const quad* Pow,
                     accuracy_row_hook hook = nullptr);

}  // namespace tavrick
