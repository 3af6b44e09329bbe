// Report lines: every line of the report passes through WSF, which writes the
// used part of a line buffer to the monitor and, for unit 13 and above, to the
// report unit as well.
#pragma once

#include <cstdint>
#include <span>

namespace tavrick {

// Used length of CL; trailing blank-like characters (NUL, LF, CR, blank)
// become NULs and the blank-like characters inside the text become blanks.
void MYLENTRIM(std::span<char> CL, std::int32_t& NCU, std::int32_t IP);

// Writes CL without its trailing blanks: nothing for IW <= 5, the monitor for
// 6..12, the monitor and then unit IW for 13 and above.
void WSF(std::span<char> CL, std::int32_t IW);

}  // namespace tavrick
