// The fast form of the Gauss-Jordan inversion of gauss_jordan.hpp: the same
// steps and the same bits, with vector kernels, threads, a pivot search that
// looks only near the largest elements, and the column updates applied
// several steps at a time.
#pragma once

#include <cstdint>

#include "quad/linear/fast_path_settings.hpp"
#include "quad/linear/gauss_jordan.hpp"

namespace tavrick {

// Same contract as gauss_jordan_invert, hook calls included (made from the
// calling thread, in the same order).
void gauss_jordan_invert_fast(std::int64_t N, quad* A, quad& VALMIN, std::int32_t& IRANK, quad& DETN,
                              quad* VUSED, gauss_jordan_work work, gauss_jordan_step_hook hook,
                              const fast_path_settings& settings = {});

// The rows a column takes the queued steps over at a time: so many rows of a
// full queue's multipliers fill 32 KB, which stays in the first-level cache
// across the columns.
std::int64_t queue_segment_rows(std::int64_t batch_steps);

}  // namespace tavrick
