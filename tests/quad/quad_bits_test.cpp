// Bit patterns of the quad operations on awkward operands. The expected
// values come from an independent Python transcription of the same steps
// (tests/quad/tools/print_expected_bits.py); every bit must agree, signed
// zeros included. A NaN is compared only as NaN.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "quad/number/quad.hpp"

namespace tavrick {
namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

::testing::AssertionResult same_bits(double got, double want) {
    if (std::isnan(want)) {
        if (std::isnan(got)) return ::testing::AssertionSuccess();
    } else if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << std::hexfloat << got << " instead of " << want;
}

void expect_quad(quad got, quad want) {
    EXPECT_TRUE(same_bits(got.hi, want.hi)) << "hi";
    // The low part of a NaN result is whatever the steps left there.
    if (!std::isnan(want.hi)) {
        EXPECT_TRUE(same_bits(got.lo, want.lo)) << "lo";
    }
}

struct arith_case {
    char op;  // a(dd), s(ub), m(ul), d(iv)
    quad a, b, expected;
};

// clang-format off
const arith_case arith_cases[] = {
    {'a', {0x1.0000000000000p+0, 0x1.70ef54646d497p-57}, {-0x1.0000000000000p+0, -0x1.70ef54646d496p-57}, {0x1.0000000000000p-109, 0x0.0p+0}},  // cancellation to the low parts
    {'a', {0x1.0000000000000p+0, 0x0.0p+0}, {0x1.0000000000000p-53, 0x0.0p+0}, {0x1.0000000000000p+0, 0x1.0000000000000p-53}},  // tie to even keeps 1, error carried in lo
    {'a', {0x1.0000000000001p+0, 0x0.0p+0}, {0x1.0000000000000p-53, 0x0.0p+0}, {0x1.0000000000002p+0, -0x1.0000000000000p-53}},  // tie to even rounds up
    {'a', {0x1.0000000000000p+0, 0x1.0000000000000p-53}, {0x1.0000000000000p-53, 0x0.0p+0}, {0x1.0000000000001p+0, 0x0.0p+0}},  // low parts push the sum over a tie
    {'a', {-0x0.0p+0, -0x0.0p+0}, {-0x0.0p+0, -0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}},  // negative zeros
    {'a', {-0x0.0p+0, 0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}},  // mixed zeros
    {'a', {0x1.7e43c8800759cp+996, 0x1.137367c236c65p+940}, {0x1.7e43c8800759cp+996, 0x1.9d2d1ba352298p+941}, {0x1.7e43c8800759cp+997, 0x1.137367c236c65p+942}},  // large operands
    {'a', {0x1.8000000000000p+1, 0x1.16c262777579cp-133}, {-0x1.8000000000000p+1, 0x1.16c262777579cp-132}, {0x1.a22393b33036ap-132, 0x0.0p+0}},  // exact cancellation of hi
    {'a', {0x1.0000000000000p+0, 0x1.79ca10c924223p-67}, {0x1.4484bfeebc2a0p-100, 0x0.0p+0}, {0x1.0000000000000p+0, 0x1.79ca10c9c6649p-67}},  // small addend
    {'a', {0x1.90260a56a9d3cp+0, 0x1.af6feae5d9580p-57}, {-0x1.7f46d84cb9bbcp-30, -0x1.007d8376986d7p-85}, {0x1.90260a50acb86p+0, -0x1.6cbbe6545d007p-58}},  // rounding error, then a.lo, then b.lo
    {'a', {0x1.660808fccaeaep+0, -0x1.04a117db0682cp-55}, {-0x1.75f54e496fd69p-13, -0x1.4adad95665bd1p-67}, {0x1.65fc5952589f6p+0, -0x1.7bd716226fa47p-57}},  // the same, another order of sizes
    {'a', {Inf, 0x0.0p+0}, {0x1.0000000000000p+0, 0x0.0p+0}, {NaN, NaN}},  // infinity becomes NaN
    {'a', {NaN, 0x0.0p+0}, {0x1.0000000000000p+0, 0x0.0p+0}, {NaN, NaN}},  // NaN travels on
    {'s', {0x1.0000000000000p+0, 0x1.70ef54646d497p-57}, {0x1.0000000000000p+0, 0x1.70ef54646d496p-57}, {0x1.0000000000000p-109, 0x0.0p+0}},  // cancellation to the low parts
    {'s', {0x1.0000000000000p+0, 0x0.0p+0}, {-0x1.0000000000000p-53, 0x0.0p+0}, {0x1.0000000000000p+0, 0x1.0000000000000p-53}},  // tie to even
    {'s', {0x1.999999999999ap-4, -0x1.999999999999ap-58}, {0x1.999999999999ap-4, -0x1.999999999999ap-58}, {0x0.0p+0, 0x0.0p+0}},  // x - x
    {'s', {-0x0.0p+0, 0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}},  // zero minus zero
    {'s', {-0x0.0p+0, -0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}},  // negative zero minus zero
    {'s', {0x1.0000000000000p+1, -0x1.79ca10c924223p-67}, {0x1.fffffffffffffp+0, 0x1.70ef54646d497p-57}, {0x1.e8eb23917606ep-53, -0x1.0000000000000p-106}},  // neighbours
    {'s', {0x1.56e1fc2f8f359p-997, 0x0.00000001ee257p-1022}, {0x1.9b759505df0d1p-999, 0x0.0p+0}, {0x1.e0092ddc2ee4ap-998, -0x0.0000000611da9p-1022}},  // small operands
    {'s', {0x1.f273a40536aa4p+0, 0x1.b58c3e3e1df9ep-56}, {-0x1.eec1b37ab266fp-30, 0x1.85bc4ae186ab4p-87}, {0x1.f273a40cf1b11p+0, -0x1.7ea89813b5fadp-58}},  // rounding error, then a.lo, then b.lo
    {'s', {0x1.0cda040a4d8bap+0, -0x1.fcf185741cdc8p-56}, {-0x1.2e3e84f234d0cp-24, 0x1.ce32a453caf43p-83}, {0x1.0cda05388c109p+0, 0x1.bef9d290e677bp-59}},  // the same, another order of sizes
    {'s', {Inf, 0x0.0p+0}, {Inf, 0x0.0p+0}, {NaN, NaN}},  // infinity minus infinity
    {'s', {0x1.0000000000000p+0, 0x0.0p+0}, {NaN, 0x0.0p+0}, {NaN, NaN}},  // NaN travels on
    {'m', {0x1.5555555555555p-2, 0x1.5555555555555p-56}, {0x1.8000000000000p+1, 0x0.0p+0}, {0x1.0000000000000p+0, 0x0.0p+0}},  // one third times three
    {'m', {0x1.999999999999ap-4, -0x1.999999999999ap-58}, {0x1.999999999999ap-4, -0x1.999999999999ap-58}, {0x1.47ae147ae147bp-7, -0x1.eb851eb851ec0p-63}},  // a tenth squared
    {'m', {0x1.0000000000001p+0, 0x0.0p+0}, {0x1.fffffffffffffp-1, 0x0.0p+0}, {0x1.0000000000000p+0, 0x1.ffffffffffffep-54}},  // product with exact error
    {'m', {-0x1.8000000000000p+1, 0x1.cd2b297d889bcp-54}, {0x1.c000000000000p+2, -0x1.cd2b297d889bcp-53}, {-0x1.5000000000000p+4, 0x1.76b311b5fefe8p-50}},  // signs
    {'m', {-0x0.0p+0, 0x0.0p+0}, {0x1.4000000000000p+2, 0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}},  // negative zero
    {'m', {0x1.7e43c8800759cp+996, 0x1.137367c236c65p+940}, {0x1.b7cdfd9d7bdbbp-34, 0x1.db5e7526b5a18p-89}, {0x1.485ce9e7a065fp+963, 0x1.8d8f3bc31423bp+909}},  // scaled first operand
    {'m', {-0x1.7e43c8800759cp+996, -0x1.137367c236c65p+940}, {0x1.b7cdfd9d7bdbbp-34, 0x1.db5e7526b5a18p-89}, {-0x1.485ce9e7a065fp+963, -0x1.8d8f3bc31423bp+909}},  // scaled negative first operand
    {'m', {0x1.f75104d551d69p-16, 0x1.e392010175ee6p-74}, {0x1.f50ac6690f1f8p+980, 0x1.c34c70a777a4dp+926}, {0x1.ec8b5edb7098ep+965, 0x1.f0d018c12de16p+911}},  // scaled second operand
    {'m', {0x1.fffffffffffffp+959, 0x0.0p+0}, {0x1.8000000000000p-1, 0x1.70ef54646d497p-57}, {0x1.7ffffffffffffp+959, 0x1.5c3bd5191b526p+905}},  // at the scaling limit, not scaled
    {'m', {0x1.0000000000000p+960, 0x0.0p+0}, {0x1.8000000000000p-1, 0x1.70ef54646d497p-57}, {0x1.8000000000000p+959, 0x1.70ef54646d497p+903}},  // just above the limit, scaled
    {'m', {0x1.4e718d7d7625ap+664, 0x0.0p+0}, {0x1.4e718d7d7625ap+664, 0x0.0p+0}, {NaN, NaN}},  // overflow
    {'m', {Inf, 0x0.0p+0}, {0x1.0000000000000p+1, 0x0.0p+0}, {NaN, NaN}},  // infinity
    {'m', {NaN, 0x0.0p+0}, {0x1.0000000000000p+1, 0x0.0p+0}, {NaN, NaN}},  // NaN
    {'d', {0x1.0000000000000p+0, 0x0.0p+0}, {0x1.8000000000000p+1, 0x0.0p+0}, {0x1.5555555555555p-2, 0x1.5555555555555p-56}},  // one third
    {'d', {0x1.0000000000000p+1, 0x0.0p+0}, {0x1.8000000000000p+1, 0x0.0p+0}, {0x1.5555555555555p-1, 0x1.5555555555555p-55}},  // two thirds
    {'d', {0x1.0000000000000p+0, 0x0.0p+0}, {0x1.4000000000000p+3, 0x0.0p+0}, {0x1.999999999999ap-4, -0x1.999999999999ap-58}},  // a tenth
    {'d', {0x1.0000000000000p+0, 0x1.79ca10c924223p-67}, {0x1.0000000000000p+0, -0x1.79ca10c924223p-67}, {0x1.0000000000000p+0, 0x1.79ca10c924223p-66}},  // near one
    {'d', {-0x1.c000000000000p+2, 0x1.59e05f1e2674dp-52}, {0x1.3333333333333p-2, 0x1.70ef54646d497p-57}, {-0x1.7555555555555p+4, -0x1.37402b2767f68p-52}},  // signs
    {'d', {-0x0.0p+0, 0x0.0p+0}, {0x1.8000000000000p+1, 0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}},  // negative zero
    {'d', {0x1.7e43c8800759cp+996, 0x0.0p+0}, {0x1.5798ee2308c3ap-27, 0x0.0p+0}, {0x1.1ccf385ebc8a0p+1023, 0x1.a6d4e6b7cc28cp+967}},  // quotient above the scaling limit
    {'d', {-0x1.7e43c8800759cp+996, 0x0.0p+0}, {0x1.ad7f29abcaf48p-24, 0x0.0p+0}, {-0x1.c7b1f3cac7434p+1019, 0x1.ab587e4e8ac18p+963}},  // negative quotient above the limit
    {'d', {0x1.7e43c8800759cp+996, 0x0.0p+0}, {0x1.b7cdfd9d7bdbbp-34, 0x0.0p+0}, {NaN, NaN}},  // quotient overflows
    {'d', {0x1.0000000000000p+0, 0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}, {NaN, NaN}},  // division by zero
    {'d', {0x0.0p+0, 0x0.0p+0}, {0x0.0p+0, 0x0.0p+0}, {NaN, NaN}},  // zero by zero
    {'d', {NaN, 0x0.0p+0}, {0x1.0000000000000p+1, 0x0.0p+0}, {NaN, NaN}},  // NaN
};

struct powi_case {
    quad x;
    std::int32_t n;
    quad expected;
};

const powi_case powi_cases[] = {
    {{0x1.199999999999ap+0, 0x1.999999999999ap-54}, 13, {0x1.b9e405ed5ecc0p+1, -0x1.f8f556ecfac62p-54}},
    {{0x1.199999999999ap+0, 0x1.999999999999ap-54}, 7, {0x1.f2df1fb5a7edcp+0, -0x1.f44d7a065655cp-54}},
    {{0x1.199999999999ap+0, 0x1.999999999999ap-54}, -7, {0x1.06bca92ef4a03p-1, -0x1.e5b5cef28a53ep-55}},
    {{0x1.5555555555555p-2, 0x1.5555555555555p-56}, 5, {0x1.0db20a88f4696p-8, -0x1.9cf8a021b6416p-62}},
    {{-0x1.5555555555555p-1, -0x1.5555555555555p-55}, 11, {-0x1.7ad4dd48a0b5bp-7, -0x1.67c17d54247dap-63}},
    {{0x1.4000000000000p+3, 0x0.0p+0}, 22, {0x1.0f0cf064dd592p+73, 0x0.0p+0}},
    {{0x1.4000000000000p+3, 0x0.0p+0}, 30, {0x1.93e5939a08ceap+99, -0x1.215c000000000p+44}},
    {{0x1.4000000000000p+3, 0x0.0p+0}, -20, {0x1.79ca10c924223p-67, 0x1.75447a5d8e536p-121}},
    {{0x1.6666666666666p-1, -0x1.70ef54646d497p-56}, 1000, {0x1.58225657b316cp-515, 0x1.ad379dc9b2c08p-570}},
};
// clang-format on

quad apply(char op, quad a, quad b) {
    switch (op) {
        case 'a': return quad_add(a, b);
        case 's': return quad_sub(a, b);
        case 'm': return quad_mul(a, b);
        default: return quad_div(a, b);
    }
}

TEST(QuadBits, ArithmeticMatchesTranscription) {
    for (const arith_case& c : arith_cases) {
        SCOPED_TRACE(::testing::Message() << c.op << " of (" << std::hexfloat << c.a.hi << ", " << c.a.lo
                                          << ") and (" << c.b.hi << ", " << c.b.lo << ")");
        expect_quad(apply(c.op, c.a, c.b), c.expected);
    }
}

TEST(QuadBits, BothTwoProductFormsGiveTheTableProducts) {
    // The table holds the Dekker results; quad_mul rebuilt on the FMA form
    // must agree wherever the product is finite.
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "no FMA on this processor";
    for (const arith_case& c : arith_cases) {
        if (c.op != 'm' || !std::isfinite(c.expected.hi)) continue;
        SCOPED_TRACE(::testing::Message() << std::hexfloat << c.a.hi << " * " << c.b.hi);
        for (const product_pair pp : {two_product_dekker(c.a.hi, c.b.hi), two_product_fma(c.a.hi, c.b.hi)}) {
            const double t = ((c.a.lo * c.b.hi) + ((c.a.hi + c.a.lo) * c.b.lo)) + pp.e;
            expect_quad(renormalise(pp.p, t), c.expected);
        }
    }
}

TEST(QuadBits, PowiMatchesTranscription) {
    for (const powi_case& c : powi_cases) {
        SCOPED_TRACE(::testing::Message() << std::hexfloat << "(" << c.x.hi << ", " << c.x.lo << ")^" << c.n);
        expect_quad(quad_powi(c.x, c.n), c.expected);
    }
}

}  // namespace
}  // namespace tavrick
