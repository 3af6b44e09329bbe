// The run driver: the sequence of one run, from the floating-point set-up to
// the final prompt.
#pragma once

#include <cstdint>

namespace tavrick {

// Runs the program once in the working folder; returns the exit status.
int run_tavrick();

// The closing notice, line by line through WSF.
void DISCLAIMERETC(std::int32_t IP);

}  // namespace tavrick
