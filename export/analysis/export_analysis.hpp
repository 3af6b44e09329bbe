// The scaling analysis of one matrix for export, without a report and
// without the run state: what MATRIXEXPORTPREP reports and returns, for any
// caller that has a matrix (the converter's exact check, the tests).
#pragma once

#include <cstdint>

#include "quad/number/quad.hpp"

namespace tavrick {

// Added to both digit counts: the sign and the decimal point, or about three
// significant digits of the smallest magnitude.
inline constexpr std::int32_t export_digits_offset = 3;

struct export_analysis {
    quad AMIN = quad_one;     // smallest magnitude not below 1e-20, at most 1
    quad AMAX = quad_zero;    // largest magnitude
    quad AMAXSCALED = quad_zero;  // ADIV x AMAX
    std::int32_t IADIGITS = 0;    // digits of the scaled values, sign and point included
    std::int32_t IADECIPL = 0;    // decimal places
    // The decimal places were guessed from AMIN: the unscaled class with no
    // places requested.
    bool decimal_places_guessed = false;
};

// A is NTOT x NTOT, column by column; ADIV its dividing factor; iPolyClass
// 1 (exact) or 2 (unscaled); IDECPLACES the decimal places requested (0 for
// none). Every quad step is the one the report's numbers come from.
export_analysis analyse_for_export(std::int64_t NTOT, const quad* A, quad ADIV, std::int32_t iPolyClass,
                                   std::int32_t IDECPLACES);

}  // namespace tavrick
