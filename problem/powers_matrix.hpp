// Sample values, term table and the powers matrix of the tensor grid.
#pragma once

#include <cstdint>

namespace tavrick {

void POWERSMATRIXGEN(std::int32_t IP);

}  // namespace tavrick
