/*
 * Checks quad arithmetic in two ways: random operands are tested for exact identities and measured
 * against MPFR, and fixed cases cover signed zeros, infinities, NaN and the int32 limits. A quad
 * is the sum hi + lo of two doubles, so many tests compare the bits of both parts. random_quad
 * supplies normalised operands from generators with fixed seeds, which makes a failure repeatable,
 * and error_against turns a result into an error relative to a scale the caller picks.
 */
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <random>

#include "quad/number/quad.hpp"

namespace tavrick {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Compares bits because == would accept -0 for +0 and reject a NaN equal to itself.
bool same_bits(quad a, quad b) {
    return std::bit_cast<std::uint64_t>(a.hi) == std::bit_cast<std::uint64_t>(b.hi) &&
           std::bit_cast<std::uint64_t>(a.lo) == std::bit_cast<std::uint64_t>(b.lo);
}

// A normalised quad with a random significand, exponent and sign.
quad random_quad(std::mt19937_64& gen, int exp_lo, int exp_hi) {
    std::uniform_real_distribution<double> mant(1.0, 2.0), low(-0.5, 0.5);
    std::uniform_int_distribution<int> exp(exp_lo, exp_hi);
    double hi = std::ldexp(mant(gen), exp(gen));
    if (gen() % 2) hi = -hi;
    // The low part is at most 2^-54 of |hi|, which is within half a unit in the last place, so hi
    // keeps its value. For hi = 1 it stays within 2^-54 either way.
    return renormalise(hi, low(gen) * std::ldexp(std::fabs(hi), -53));
}

TEST(QuadArith, AddsExactSmallIntegers) {
    const quad r = quad_add(quad_from_int(2), quad_from_int(3));
    EXPECT_EQ(r.hi, 5.0);
    EXPECT_EQ(r.lo, 0.0);
}

TEST(QuadArith, ConstantOneE20) {
    EXPECT_EQ(quad_1e_minus_20.hi, 1e-20);
    // 1e-20 is not exactly a double, so a zero low part would mean only double accuracy.
    EXPECT_NE(quad_1e_minus_20.lo, 0.0);
    // hi + lo is the nearest quad to 1e-20: the rest below 1e-52 relative.
    mpfr_t v, ten;
    // The list of variables ends at a null pointer; the cast is needed because a bare nullptr or 0
    // does not have the pointer type the variadic call reads.
    mpfr_inits2(400, v, ten, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(v, quad_1e_minus_20.hi, MPFR_RNDN);
    mpfr_add_d(v, v, quad_1e_minus_20.lo, MPFR_RNDN);
    mpfr_set_str(ten, "1e-20", 10, MPFR_RNDN);
    mpfr_sub(v, v, ten, MPFR_RNDN);
    mpfr_div(v, v, ten, MPFR_RNDN);
    EXPECT_LT(std::fabs(mpfr_get_d(v, MPFR_RNDN)), 1e-32);
    mpfr_clears(v, ten, static_cast<mpfr_ptr>(nullptr));
}

TEST(QuadArith, IdentitiesOnRandomQuads) {
    std::mt19937_64 gen(3);
    for (int i = 0; i < 20000; ++i) {
        const quad x = random_quad(gen, -300, 300);
        EXPECT_TRUE(same_bits(quad_mul(x, quad_one), x));
        EXPECT_TRUE(same_bits(quad_powi(x, 1), x));
        EXPECT_TRUE(same_bits(quad_powi(x, 0), quad_one));
        const quad d = quad_sub(x, x);
        // Compared with ==, so the sign of the zero is left open here.
        EXPECT_TRUE(d.hi == 0.0 && d.lo == 0.0);
        EXPECT_EQ(quad_cmp(x, x), quad_order::equal);
        // Stops at the first bad operand and prints it in hex, instead of repeating the failure up
        // to 20000 times.
        if (HasFailure()) {
            ADD_FAILURE() << std::hexfloat << "x = (" << x.hi << ", " << x.lo << ")";
            break;
        }
    }
}

// Error of a result against MPFR, relative to a scale.
double error_against(quad got, mpfr_srcptr exact, double scale) {
    mpfr_t v;
    mpfr_init2(v, 2400);
    mpfr_set_d(v, got.hi, MPFR_RNDN);
    mpfr_add_d(v, v, got.lo, MPFR_RNDN);
    // The difference is taken at 2400 bits and only then rounded to double; rounding first would
    // lose the small error being measured.
    mpfr_sub(v, v, exact, MPFR_RNDN);
    const double e = std::fabs(mpfr_get_d(v, MPFR_RNDN)) / scale;
    mpfr_clear(v);
    return e;
}

TEST(QuadArith, ErrorBoundsAgainstMpfr) {
    // Sums err by a few units of 2^-106 of |a| + |b|; products and quotients
    // by a few units of 2^-106 of the result.
    std::mt19937_64 gen(11);
    mpfr_t a, b, r;
    // The operands' exponents stay near -200 to 200, so 2400 bits leave ample room to add two of
    // them without rounding.
    mpfr_inits2(2400, a, b, r, static_cast<mpfr_ptr>(nullptr));
    // Largest error seen for add, sub, mul and div, in that order.
    double worst[4] = {0, 0, 0, 0};
    for (int i = 0; i < 20000; ++i) {
        const quad x = random_quad(gen, -200, 200);
        // Every fourth pair nearly cancels: y close to -x or x.
        quad y = random_quad(gen, -200, 200);
        // The factor is 1 + 2^-k with k from 0 to 99. From k = 53 on it rounds to 1, so y equals x
        // and x - y cancels completely.
        if (i % 4 == 0) y = quad_mul(x, quad{1.0 + std::ldexp(1.0, -(static_cast<int>(gen() % 100))), 0.0});
        mpfr_set_d(a, x.hi, MPFR_RNDN);
        mpfr_add_d(a, a, x.lo, MPFR_RNDN);
        mpfr_set_d(b, y.hi, MPFR_RNDN);
        mpfr_add_d(b, b, y.lo, MPFR_RNDN);
        // Sums are measured against the operands, not the result: after cancellation the result
        // may be tiny or zero and a relative error would mean nothing.
        const double sum_scale = std::fabs(x.hi) + std::fabs(y.hi);
        mpfr_add(r, a, b, MPFR_RNDN);
        worst[0] = std::max(worst[0], error_against(quad_add(x, y), r, sum_scale));
        mpfr_sub(r, a, b, MPFR_RNDN);
        worst[1] = std::max(worst[1], error_against(quad_sub(x, y), r, sum_scale));
        mpfr_mul(r, a, b, MPFR_RNDN);
        worst[2] = std::max(worst[2], error_against(quad_mul(x, y), r, std::fabs(mpfr_get_d(r, MPFR_RNDN))));
        mpfr_div(r, a, b, MPFR_RNDN);
        worst[3] = std::max(worst[3], error_against(quad_div(x, y), r, std::fabs(mpfr_get_d(r, MPFR_RNDN))));
    }
    mpfr_clears(a, b, r, static_cast<mpfr_ptr>(nullptr));
    // About 1.2e-32.
    const double unit = std::ldexp(1.0, -106);
    EXPECT_LT(worst[0], 4 * unit) << "add";
    EXPECT_LT(worst[1], 4 * unit) << "sub";
    EXPECT_LT(worst[2], 8 * unit) << "mul";
    EXPECT_LT(worst[3], 8 * unit) << "div";
}

// The sign is changed only when hi is below zero, and then in both parts: -2 + 1e-17 becomes 2 -
// 1e-17. That is why -0 stays -0 and -inf gets a low part of -0.
TEST(QuadArith, Abs) {
    const struct {
        quad x, expected;
    } cases[] = {
        {{-0.0, 0.0}, {-0.0, 0.0}},
        {{-2.0, 1e-17}, {2.0, -1e-17}},
        {{3.0, -1e-17}, {3.0, -1e-17}},
        {{-inf, 0.0}, {inf, -0.0}},
    };
    for (const auto& c : cases) EXPECT_TRUE(same_bits(quad_abs(c.x), c.expected)) << c.x.hi;
    // A NaN is not below zero, so it comes back with its sign bit and low part untouched.
    const quad n = quad_abs(quad{-nan, 1.0});
    EXPECT_TRUE(std::isnan(n.hi) && std::signbit(n.hi) && n.lo == 1.0);
}

// The low parts decide when the high parts are equal. An infinity or NaN on either side makes the
// pair unordered, even inf against inf, while 1e308 against -1e308 must still be greater although
// their difference overflows a double.
TEST(QuadArith, CompareAndTheThreeTests) {
    const struct {
        quad a, b;
        quad_order order;
    } cases[] = {
        {{1.0, 0.0}, {2.0, 0.0}, quad_order::less},
        {{2.0, 0.0}, {1.0, 0.0}, quad_order::greater},
        {{1.0, 1e-20}, {1.0, 0.0}, quad_order::greater},
        {{1.0, 0.0}, {1.0, 1e-20}, quad_order::less},
        {{-1.0, -1e-30}, {-1.0, 0.0}, quad_order::less},
        {{1.0, 0.0}, {1.0, 0.0}, quad_order::equal},
        {{-0.0, 0.0}, {0.0, 0.0}, quad_order::equal},
        {{1e308, 0.0}, {-1e308, 0.0}, quad_order::greater},
        {{1.0, 0.0}, {inf, 0.0}, quad_order::unordered},
        {{1.0, 0.0}, {-inf, 0.0}, quad_order::unordered},
        {{inf, 0.0}, {1.0, 0.0}, quad_order::unordered},
        {{inf, 0.0}, {inf, 0.0}, quad_order::unordered},
        {{nan, 0.0}, {1.0, 0.0}, quad_order::unordered},
        {{0.0, 0.0}, {nan, 0.0}, quad_order::unordered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.a.hi << ", " << c.a.lo << ") vs (" << c.b.hi << ", "
                                          << c.b.lo << ")");
        EXPECT_EQ(quad_cmp(c.a, c.b), c.order);
        const bool unordered = c.order == quad_order::unordered;
        // Unordered counts as less: for NaN against 1, quad_lt is true while quad_ge and quad_gt
        // are both false. Callers that test a threshold with quad_lt rely on this to stop at a
        // NaN.
        EXPECT_EQ(quad_lt(c.a, c.b), c.order == quad_order::less || unordered);
        EXPECT_EQ(quad_ge(c.a, c.b), !quad_lt(c.a, c.b));
        EXPECT_EQ(quad_gt(c.a, c.b), c.order == quad_order::greater);
    }
}

// Truncation goes toward zero, and a low part too small to change hi as a double has no effect: 3
// - 1e-20 gives 3, not 2. NaN and values out of range give INT32_MIN, which is also the proper
// result for -2147483648, so the caller cannot tell them apart.
TEST(QuadArith, Trunc) {
    const struct {
        quad x;
        std::int32_t expected;
    } cases[] = {
        {{3.0, -1e-20}, 3},
        {{-2.5, 0.0}, -2},
        {{2.9999999999999996, 1e-16}, 2},
        {{-0.75, 0.0}, 0},
        {{2147483647.0, -1e-10}, INT32_MAX},
        {{-2147483648.0, 0.0}, INT32_MIN},
        {{-2147483648.75, 0.0}, INT32_MIN},
        {{2147483648.0, 0.0}, INT32_MIN},  // out of range
        {{-1e300, 0.0}, INT32_MIN},
        {{nan, 0.0}, INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(quad_trunc(c.x), c.expected) << c.x.hi;
}

TEST(QuadArith, FromInt) {
    for (const std::int32_t k : {0, 1, -1, 123456789, INT32_MAX, INT32_MIN}) {
        const quad q = quad_from_int(k);
        EXPECT_EQ(q.hi, static_cast<double>(k));
        // The low part must be +0, since bitwise comparisons elsewhere would notice a -0.
        EXPECT_TRUE(q.lo == 0.0 && !std::signbit(q.lo));
    }
}

TEST(QuadArith, PowiOfZeroAndSmallExponents) {
    for (const quad zero : {quad_zero, quad{-0.0, 0.0}}) {
        // Zero comes back unchanged, sign included, for each of these exponents, even 0 and
        // negative ones where one might expect 1 or a division by zero.
        for (const std::int32_t n : {0, 5, -3, INT32_MIN}) {
            EXPECT_TRUE(same_bits(quad_powi(zero, n), zero)) << zero.hi << "^" << n;
        }
    }
    const quad x{-1.5, 1e-17};
    EXPECT_TRUE(same_bits(quad_powi(x, 0), quad_one));
    EXPECT_TRUE(same_bits(quad_powi(x, 1), x));
    EXPECT_TRUE(same_bits(quad_powi(x, 2), quad_mul(x, x)));
    // The order of the products matters for the last bits: the square is formed first, then
    // multiplied by x.
    EXPECT_TRUE(same_bits(quad_powi(x, 3), quad_mul(quad_mul(x, x), x)));
    EXPECT_TRUE(same_bits(quad_powi(x, -1), quad_div(quad_one, x)));
    EXPECT_TRUE(same_bits(quad_powi(quad{2.0, 0.0}, -1000), quad{std::ldexp(1.0, -1000), 0.0}));
    // INT32_MIN has no positive counterpart in 32 bits, so this exponent would go wrong if its
    // sign were simply flipped in that type.
    EXPECT_TRUE(same_bits(quad_powi(quad_one, INT32_MIN), quad_one));
    // INT32_MAX is odd, so the sign must survive.
    EXPECT_TRUE(same_bits(quad_powi(quad{-1.0, 0.0}, INT32_MAX), quad{-1.0, 0.0}));
}

}  // namespace
}  // namespace tavrick
