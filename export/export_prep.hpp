// Scaling analysis of a matrix for export, reported on unit IP; the numbers
// alone come from analyse_for_export (export_analysis.hpp).
#pragma once

#include <cstdint>

#include "quad/number/quad.hpp"

namespace tavrick {

void MATRIXEXPORTPREP(std::int64_t NTOT, const quad* A, quad ADIV, quad& AMIN, quad& AMAX,
                      quad& AMAXSCALED, std::int32_t& IADIGITS, std::int32_t& IADECIPL,
                      std::int32_t IP);

}  // namespace tavrick
