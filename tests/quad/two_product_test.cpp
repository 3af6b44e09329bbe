// The two forms of the exact product, Dekker's splitting and the fused
// multiply-add, must give the same bits wherever the product is finite and
// its error is not subnormal; and that pair must be exact.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "quad/number/quad.hpp"

namespace tavrick {
namespace {

struct operand_range {
    const char* name;
    int x_exp_lo, x_exp_hi;  // binary exponents of x
    int y_exp_lo, y_exp_hi;  // binary exponents of y
};

// Products stay within about 2^-900 .. 2^1000, so neither the product
// overflows nor its error falls into the subnormals.
const operand_range ranges[] = {
    {"near one", -4, 4, -4, 4},
    {"wide", -450, 450, -450, 450},
    {"x above the scaling limit", 960, 1023, -1020, -1},
    {"y above the scaling limit", -1020, -1, 960, 1023},
    {"x just below the scaling limit", 950, 959, -900, 30},
    {"both large and small", 500, 959, -1000, 60},
};

double random_double(std::mt19937_64& gen, int exp_lo, int exp_hi) {
    std::uniform_int_distribution<int> exp(exp_lo, exp_hi);
    // A full 53-bit significand in [1, 2), sometimes with a short one so
    // that exact and tied products occur as well.
    std::uint64_t bits = gen() >> 11;
    if (gen() % 4 == 0) bits &= ~((std::uint64_t{1} << 30) - 1);
    const double m = 1.0 + std::ldexp(static_cast<double>(bits & ((std::uint64_t{1} << 52) - 1)), -52);
    const double v = std::ldexp(m, exp(gen));
    return gen() % 2 ? -v : v;
}

bool exact_pair(double x, double y, product_pair pp) {
    mpfr_t exact, sum;
    mpfr_inits2(2200, exact, sum, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_d(exact, x, MPFR_RNDN);
    mpfr_mul_d(exact, exact, y, MPFR_RNDN);
    mpfr_set_d(sum, pp.p, MPFR_RNDN);
    mpfr_add_d(sum, sum, pp.e, MPFR_RNDN);
    const bool same = mpfr_equal_p(exact, sum) != 0;
    mpfr_clears(exact, sum, static_cast<mpfr_ptr>(nullptr));
    return same;
}

TEST(TwoProduct, DekkerAndFmaFormsAgreeAndAreExact) {
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "no FMA on this processor";
    std::mt19937_64 gen(20240611);
    for (const operand_range& r : ranges) {
        SCOPED_TRACE(r.name);
        int failures = 0;
        for (int i = 0; i < 100000 && failures < 5; ++i) {
            const double x = random_double(gen, r.x_exp_lo, r.x_exp_hi);
            const double y = random_double(gen, r.y_exp_lo, r.y_exp_hi);
            const product_pair d = two_product_dekker(x, y);
            const product_pair f = two_product_fma(x, y);
            const bool same = std::bit_cast<std::uint64_t>(d.p) == std::bit_cast<std::uint64_t>(f.p) &&
                              std::bit_cast<std::uint64_t>(d.e) == std::bit_cast<std::uint64_t>(f.e);
            if (!same) {
                ++failures;
                ADD_FAILURE() << std::hexfloat << x << " * " << y << ": Dekker (" << d.p << ", " << d.e
                              << "), FMA (" << f.p << ", " << f.e << ")";
            } else if (i % 16 == 0 && !exact_pair(x, y, d)) {
                ++failures;
                ADD_FAILURE() << std::hexfloat << x << " * " << y << " is not " << d.p << " + " << d.e;
            }
        }
    }
}

TEST(TwoProduct, PlainFormIsOneOfTheTwo) {
    const double x = 0x1.3456789abcdefp+3, y = -0x1.fedcba9876543p-7;
    const product_pair plain = two_product(x, y);
    const product_pair dekker = two_product_dekker(x, y);
    EXPECT_EQ(plain.p, dekker.p);
    EXPECT_EQ(plain.e, dekker.e);
    EXPECT_NE(plain.e, 0.0);
}

}  // namespace
}  // namespace tavrick
