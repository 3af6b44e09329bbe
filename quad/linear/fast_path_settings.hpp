// How the fast inverter and accuracy check run: kernel set, thread count and
// how many elimination steps the finished columns receive at a time. No
// setting changes a bit of any result.
#pragma once

#include "quad/kernels/quad_kernels.hpp"

namespace tavrick {

struct fast_path_settings {
    kernel_isa isa = best_kernel_isa();
    int threads = 0;       // 0: the processors this process may run on
    int batch_steps = 16;  // steps queued before every column is brought up to date; 1: at once
};

}  // namespace tavrick
