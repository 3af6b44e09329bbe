// The star progress bar of the three long loops, on the monitor only.
#pragma once

#include <cstdint>

namespace tavrick {

// Called with N = 0 before the loop and N = k at the top of pass k of NMAX.
void BEAMER(std::int64_t N, std::int64_t NMAX, std::int32_t IP);

}  // namespace tavrick
