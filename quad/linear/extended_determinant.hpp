// The product of the pivot magnitudes beyond the binary64 range: the chain of
// quad products that forms DETN, on operands scaled by exact powers of two,
// with the binary exponent carried in an integer. Where DETN stays normal the
// two agree bit for bit (after the scaling is undone).
#pragma once

#include <cstdint>

#include "quad/number/quad.hpp"
#include "quad/number/extended_real.hpp"

namespace tavrick {

// |pivots[0]| * |pivots[1]| * ... * |pivots[count-1]|, multiplied left to right
// as the inverter multiplies DETN. count 0 gives zero.
extended_real extended_pivot_product(const quad* pivots, std::int64_t count);

// True when a quad determinant cannot show its value: its high part is zero,
// subnormal, infinite or NaN. With at least one pivot taken every pivot is
// finite and non-zero, so each of these means the product left the range.
bool determinant_out_of_range(quad DETN);

}  // namespace tavrick
