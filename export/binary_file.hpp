// The binary coefficients file: its layout documented in the report, then written.
#pragma once

#include <cstdint>

namespace tavrick {

void EXPORTBINARYDATA(std::int32_t IP);

}  // namespace tavrick
