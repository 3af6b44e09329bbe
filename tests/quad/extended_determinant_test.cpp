/*
 * Checks a product of pivots kept as a quad mantissa with a separate binary exponent against the
 * same product formed directly in quads. While the direct product stays in range, both must agree
 * bit for bit. Once it leaves the binary64 range, determinant_out_of_range must report it and the
 * extended form must still give the right decimal magnitude. A death test then asks INVERTR16 for
 * an order that no heap can serve and expects its message and exit code 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "quad/linear/extended_determinant.hpp"
#include "quad/inverter.hpp"

namespace tavrick {
namespace {

TEST(ExtendedDeterminant, EqualsTheQuadChainBitForBitWhileInRange) {
    const std::vector<quad> pivots = {quad_div(quad_one, quad{3.0, 0.0}), {-7.5, 0.0},
                                      quad_div(quad{22.0, 0.0}, quad{7.0, 0.0}), {1e-5, 3e-22}, {-0.625, 0.0}};
    quad DETN = quad_abs(pivots[0]);
    for (std::size_t L = 1; L < pivots.size(); ++L) DETN = quad_mul(DETN, quad_abs(pivots[L]));
    const extended_real x = extended_pivot_product(pivots.data(), static_cast<std::int64_t>(pivots.size()));
    EXPECT_GE(x.mantissa.hi, 1.0);
    EXPECT_LT(x.mantissa.hi, 2.0);
    const int e = static_cast<int>(x.exponent2);
    // Multiplying by a power of two is exact for normal results, so ldexp undoes the scaling
    // without rounding and both parts can be compared for equality.
    EXPECT_EQ(std::ldexp(x.mantissa.hi, e), DETN.hi);
    EXPECT_EQ(std::ldexp(x.mantissa.lo, e), DETN.lo);
    EXPECT_FALSE(determinant_out_of_range(DETN));
}

TEST(ExtendedDeterminant, KeepsProductsThatLeaveTheBinary64Range) {
    // 400 factors of 1e-3 (1e-1200) and of 1e3 (1e1200).
    for (double f : {1e-3, 1e3}) {
        const std::vector<quad> pivots(400, quad{f, 0.0});
        quad DETN = pivots[0];
        for (std::size_t L = 1; L < pivots.size(); ++L) DETN = quad_mul(DETN, pivots[L]);
        EXPECT_TRUE(determinant_out_of_range(DETN));
        const extended_real x = extended_pivot_product(pivots.data(), 400);
        // The value fits no double, so logarithms are compared. For 1e-1200 the exponent is -3987
        // and the mantissa about 1.609: 0.2066 - 1200.2066 = -1200.
        const double log10_value = std::log10(x.mantissa.hi) + static_cast<double>(x.exponent2) * std::log10(2.0);
        EXPECT_NEAR(log10_value, f < 1 ? -1200.0 : 1200.0, 1e-9);
    }
}

TEST(ExtendedDeterminant, RangeTestCoversZeroSubnormalInfinityAndNaN) {
    EXPECT_TRUE(determinant_out_of_range(quad_zero));
    EXPECT_TRUE(determinant_out_of_range(quad{1e-310, 0.0}));
    EXPECT_TRUE(determinant_out_of_range(quad{HUGE_VAL, 0.0}));
    EXPECT_FALSE(determinant_out_of_range(quad{1e-300, 0.0}));
    EXPECT_TRUE(determinant_out_of_range(quad{std::nan(""), 0.0}));
}

TEST(InverterDeathTest, WorkArrayAllocationFailureHaltsWithItsMessage) {
    quad VALMIN, DETN;
    std::int32_t IRANK = 0;
    quad a{1.0, 0.0}, vused{0.0, 0.0};
    // Far beyond any heap: the first work vector cannot be had.
    EXPECT_EXIT(INVERTR16(std::int64_t{1} << 61, &a, VALMIN, IRANK, DETN, &vused),
                ::testing::ExitedWithCode(1), "Invert: iRu\\(N\\) allocation error\\. Halt\\.");
}

}  // namespace
}  // namespace tavrick
