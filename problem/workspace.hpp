// The six workspace arrays of a run: created and preset, then freed.
#pragma once

#include <cstdint>

namespace tavrick {

void ALLOCATOR(std::int32_t IP);
void DEALLOCATOR(std::int32_t IP);

}  // namespace tavrick
