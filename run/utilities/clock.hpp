// Clock stamps: the 22-character local date-time stamp, status lines that
// carry one, and the elapsed time between two stamps.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "quad/number/quad.hpp"

namespace tavrick {

// yyyy.mm.dd.hhmm.ss.mmm of local time.
void DATEANDTIME22(std::string& DATIME);

// "!--- ", at most 52 characters of the label CL, the stamp in columns 58-79.
void TIMESTAMP(std::span<char> CL, const std::string& CHRONO, std::int32_t IW);

// Elapsed time between two stamps (32-bit month-relative arithmetic), as an
// elapsed-time stamp and in minutes; with IP >= 6 the two total-time lines.
void ELAPSEDTIME(const std::string& DATIME1, const std::string& DATIME2, std::string& TELAPSED,
                 quad& MINUTES, std::int32_t IP);

}  // namespace tavrick
