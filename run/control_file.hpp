// Data entry: reads "Tavrick.ini" into the run state, corrects the inputs,
// derives the problem size, dividing factors and file name, and echoes them.
#pragma once

#include <cstdint>

namespace tavrick {

void READTAVRICKINI(std::int32_t IP);

}  // namespace tavrick
