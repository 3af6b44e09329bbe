#include <gtest/gtest.h>

#include "quad/quad.hpp"

namespace tavrick {
namespace {

TEST(QuadArith, AddsExactSmallIntegers) {
    const quad r = quad_add(quad_from_int(2), quad_from_int(3));
    EXPECT_EQ(r.hi, 5.0);
    EXPECT_EQ(r.lo, 0.0);
}

}  // namespace
}  // namespace tavrick
