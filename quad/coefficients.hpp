// The coefficients matrix Coe = inverse(Pow) and its accuracy check.
#pragma once

#include <cstdint>

namespace tavrick {

void COMPUTECOE(std::int32_t IP);

}  // namespace tavrick
