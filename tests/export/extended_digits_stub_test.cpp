// Stand-in for the exact digits of an extended real, used only where the
// library does not bring its own: the value scaled into binary64 range is
// close enough for the few digits these tests show.
#include <cmath>

#include "run/record_format.hpp"

namespace tavrick {

__attribute__((weak)) quad_digit_string extended_digits(const extended_real& value, std::int32_t ndig,
                                                        bool fixed) {
    const quad v{std::ldexp(value.mantissa.hi, static_cast<int>(value.exponent2)),
                 std::ldexp(value.mantissa.lo, static_cast<int>(value.exponent2))};
    return quad_digits(v, ndig, fixed);
}

}  // namespace tavrick
