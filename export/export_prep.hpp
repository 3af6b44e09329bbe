// Scaling analysis of a matrix for export.
#pragma once

#include <cstdint>

#include "quad/quad.hpp"

namespace tavrick {

// Added to both digit counts: the sign and the decimal point, or about three
// significant digits of the smallest magnitude.
inline constexpr std::int32_t export_digits_offset = 3;

void MATRIXEXPORTPREP(std::int64_t NTOT, const quad* A, quad ADIV, quad& AMIN, quad& AMAX,
                      quad& AMAXSCALED, std::int32_t& IADIGITS, std::int32_t& IADECIPL,
                      std::int32_t IP);

}  // namespace tavrick
