// The fast form of inversion_error (accuracy_check.hpp): the elements of
// Coe*Pow in register tiles on several threads, each still summed with NC
// ascending from zero, and the largest magnitude taken in the plain order.
#pragma once

#include <cstdint>

#include "quad/linear/accuracy_check.hpp"
#include "quad/linear/fast_path_settings.hpp"

namespace tavrick {

// Same result and the same hook calls, in the same order, from the calling thread.
quad inversion_error_fast(std::int64_t n, const quad* Coe, const quad* Pow, accuracy_row_hook hook = nullptr,
                          const fast_path_settings& settings = {});

}  // namespace tavrick
