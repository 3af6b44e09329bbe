/*
 * Checks inversion_error, which returns the largest absolute element of Coe*Pow-I, on matrices of
 * at most two rows whose residual can be worked out directly; the inverse is passed first, and
 * both matrices are stored column by column.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "quad/linear/accuracy_check.hpp"

namespace tavrick {
namespace {

quad q(double v) { return quad{v, 0.0}; }

std::vector<std::int64_t> rows_seen;
void record_row(std::int64_t r, std::int64_t) { rows_seen.push_back(r); }

TEST(InversionError, IdentityAndExactInversesGiveZero) {
    const std::vector<quad> identity = {q(1), q(0), q(0), q(1)};
    rows_seen.clear();
    const quad e = inversion_error(2, identity.data(), identity.data(), record_row);
    EXPECT_EQ(e.hi, 0.0);
    EXPECT_EQ(e.lo, 0.0);
    EXPECT_EQ(rows_seen, (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(InversionError, OneByOneIsTheResidualOfTheQuadReciprocal) {
    const quad a = q(3);
    const quad inv = quad_div(quad_one, a);
    const quad e = inversion_error(1, &inv, &a);
    const quad want = quad_abs(quad_sub(quad_add(quad_zero, quad_mul(inv, a)), quad_one));
    EXPECT_EQ(e.hi, want.hi);
    EXPECT_EQ(e.lo, want.lo);
    EXPECT_LT(e.hi, 1e-31);
}

TEST(InversionError, RankShortPartialInverseShowsAnErrorOfOne) {
    // Pow ((1,2),(1,2)) and its partial inverse ((0,0),(1/2,0)), column by column.
    const std::vector<quad> pow = {q(1), q(1), q(2), q(2)};
    const std::vector<quad> coe = {q(0), q(0.5), q(0), q(0)};
    const quad e = inversion_error(2, coe.data(), pow.data());
    EXPECT_EQ(e.hi, 1.0);
    EXPECT_EQ(e.lo, 0.0);
}

TEST(InversionError, NonFiniteElementsNeverBecomeTheMaximum) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<quad> pow = {q(1), q(0), q(0), q(inf)};
    // Coe*Pow has 1.5 at (1,1), hence 0.5 after subtracting 1; the infinity in Pow spoils only
    // column 2, where 0 * inf gives NaN at (1,2).
    const std::vector<quad> coe = {q(1.5), q(0), q(0), q(1)};
    const quad e = inversion_error(2, coe.data(), pow.data());
    EXPECT_EQ(e.hi, 0.5);
}

}  // namespace
}  // namespace tavrick
