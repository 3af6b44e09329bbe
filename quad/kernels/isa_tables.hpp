// The kernel tables of the instruction-set units, for the dispatcher only.
#pragma once

#include "quad/kernels/quad_kernels.hpp"

namespace tavrick {

#if defined(__x86_64__)
extern const quad_kernels avx512_kernels;
extern const quad_kernels avx512_contracted_kernels;
extern const quad_kernels avx2_kernels;
extern const quad_kernels avx2_contracted_kernels;
#endif

}  // namespace tavrick
