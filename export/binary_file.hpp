// The binary coefficients file: its layout documented in the report, then written.
#pragma once

#include <cstdint>

namespace tavrick {

void EXPORTBINARYDATA(std::int32_t IP);

// Starts the binary file before the run reaches EXPORTBINARYDATA: its
// temporary file, and the powers matrix, whose scaled bytes are known once
// its export analysis is done, written at their place by a thread of its own
// while the inversion and the check run. EXPORTBINARYDATA then writes the
// rest; a failure of this start is kept and reported there, where the file's
// statements stand, and the file's bytes are the same.
void start_binary_export();

// Adds the coefficients matrix, final once inverted, to the file that
// start_binary_export began: written at its place while the accuracy check
// runs. Nothing without such a start.
void add_coefficients_to_binary_export();

}  // namespace tavrick
