// The coefficients matrix Coe = inverse(Pow) and its accuracy check.
#pragma once

#include <cstdint>

namespace tavrick {

// inverted, when given, is called once Coe is final, before its accuracy
// check: what depends on Coe alone can start there.
void COMPUTECOE(std::int32_t IP, void (*inverted)() = nullptr);

}  // namespace tavrick
