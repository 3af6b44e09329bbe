// Natural and common logarithms of quads against MPFR at 300 bits.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

#include "quad/number/quad.hpp"

namespace tavrick {
namespace {

// Owns one 300-bit MPFR number from constructor to destructor. Copying is deleted because a copied
// mpfr_t would point at the same digits and free them twice. 300 bits is nearly three times the
// 106 or so of a quad, so the reference's own rounding does not show.
class mp {
public:
    mp() { mpfr_init2(v_, 300); }
    ~mp() { mpfr_clear(v_); }
    mp(const mp&) = delete;
    mp& operator=(const mp&) = delete;
    mpfr_ptr get() { return v_; }

private:
    mpfr_t v_;
};

// |got - f(x)| / |f(x)| with f = ln or log10, in MPFR.
double relative_error(quad x, quad got, bool common) {
    mp ref, val;
    mpfr_set_d(ref.get(), x.hi, MPFR_RNDN);
    // Adding lo in MPFR keeps bits that a binary64 sum would round away, so the reference is the
    // logarithm of the x actually passed.
    mpfr_add_d(ref.get(), ref.get(), x.lo, MPFR_RNDN);
    if (common) {
        mpfr_log10(ref.get(), ref.get(), MPFR_RNDN);
    } else {
        mpfr_log(ref.get(), ref.get(), MPFR_RNDN);
    }
    mpfr_set_d(val.get(), got.hi, MPFR_RNDN);
    mpfr_add_d(val.get(), val.get(), got.lo, MPFR_RNDN);
    mpfr_sub(val.get(), val.get(), ref.get(), MPFR_RNDN);
    // x must not be 1: the reference is then 0 and the quotient is no usable error.
    mpfr_div(val.get(), val.get(), ref.get(), MPFR_RNDN);
    return std::fabs(mpfr_get_d(val.get(), MPFR_RNDN));
}

// A normalised quad m * 2^e with m in [1, 2) and a random low part.
quad random_quad(std::mt19937_64& gen, double m_lo, double m_hi, int exp_lo, int exp_hi) {
    std::uniform_real_distribution<double> mant(m_lo, m_hi), low(-0.5, 0.5);
    std::uniform_int_distribution<int> exp(exp_lo, exp_hi);
    const double hi = std::ldexp(mant(gen), exp(gen));
    // hi * 2^-53 is at most one unit in the last place of hi, so a factor of up to 0.5 keeps the
    // low part within half a unit, as a normalised quad needs.
    return renormalise(hi, low(gen) * std::ldexp(hi, -53));
}

struct log_range {
    const char* name;
    // The range 1.40 to 1.43 straddles sqrt(2) = 1.41421, which halved is sqrt(1/2), so it gives
    // arguments on both sides of that point.
    double m_lo, m_hi;  // significand range, scaled by 2^exp
    int exp_lo, exp_hi;
};

// Each branch of the argument reduction and both sides of sqrt(1/2).
const log_range ranges[] = {
    {"all exponents", 1.0, 2.0, -1000, 1000},
    {"just below one", 0.70, 1.0, 0, 0},
    {"just above one", 1.0, 1.42, 0, 0},
    {"within 2^-2 to 2^2", 1.0, 2.0, -3, 2},
    {"around the reduction boundary", 1.0, 2.0, 2, 3},
    {"fraction near sqrt(1/2), small k", 1.40, 1.43, -3, 2},
    {"fraction near sqrt(1/2), large k", 1.40, 1.43, 3, 40},
    {"fraction near sqrt(1/2), negative k", 1.40, 1.43, -40, -4},
};

// About 80 times 2^-106, the precision of two 53-bit parts, which leaves room for some accumulated
// rounding.
constexpr double required = 1e-30;

TEST(QuadLog, RelativeErrorOverBranches) {
    // The fixed seed makes runs repeatable. One generator serves the ranges in turn, so changing a
    // range also changes what later ones draw.
    std::mt19937_64 gen(7);
    for (const log_range& r : ranges) {
        double worst_ln = 0.0, worst_log10 = 0.0;
        for (int i = 0; i < 3000; ++i) {
            const quad x = random_quad(gen, r.m_lo, r.m_hi, r.exp_lo, r.exp_hi);
            if (x.hi == 1.0 && x.lo == 0.0) continue;
            worst_ln = std::max(worst_ln, relative_error(x, quad_log(x), false));
            worst_log10 = std::max(worst_log10, relative_error(x, quad_log10(x), true));
        }
        EXPECT_LT(worst_ln, required) << r.name;
        EXPECT_LT(worst_log10, required) << r.name;
        std::printf("  %-40s ln %.2e  log10 %.2e\n", r.name, worst_ln, worst_log10);
    }
}

TEST(QuadLog, RelativeErrorCloseToOne) {
    // 1 + d with d from 1e-30 to 1e-2 on either side: the logarithm is about
    // d and must keep its relative accuracy.
    for (int p = -300; p <= -20; ++p) {
        for (const double sign : {1.0, -1.0}) {
            const double d = sign * std::pow(10.0, p / 10.0);
            // A d of 1e-30 is far below the binary64 spacing next to 1, about 2.2e-16, so the low
            // part has to carry it.
            const quad x = quad_add(quad_one, quad{d, 0.0});
            EXPECT_LT(relative_error(x, quad_log(x), false), required) << "1 + " << d;
            EXPECT_LT(relative_error(x, quad_log10(x), true), required) << "1 + " << d;
        }
    }
}

TEST(QuadLog, PowersOfTwoAndTen) {
    for (int k = -1000; k <= 1000; k += 7) {
        const quad x{std::ldexp(1.0, k), 0.0};
        if (k == 0) continue;
        EXPECT_LT(relative_error(x, quad_log(x), false), required) << "2^" << k;
    }
    for (int n = -300; n <= 300; ++n) {
        if (n == 0) continue;
        // A negative power of ten is not exact in binary. The reference uses the quad returned
        // here, so that rounding is not charged to quad_log10.
        const quad x = quad_powi(quad_from_int(10), n);
        EXPECT_LT(relative_error(x, quad_log10(x), true), required) << "10^" << n;
    }
}

TEST(QuadLog, ExtremeArguments) {
    // The spacing at max is 2^971, so a low part of -2^969 is a quarter of it and the pair stays
    // normalised.
    const double big = std::numeric_limits<double>::max();
    const quad cases[] = {
        {big, 0.0},
        {big, -std::ldexp(1.0, 969)},
        {std::numeric_limits<double>::min(), 0.0},
        {std::numeric_limits<double>::denorm_min(), 0.0},
        {1e-310, 0.0},
        {1.5e-320, 0.0},
    };
    for (const quad x : cases) {
        EXPECT_LT(relative_error(x, quad_log(x), false), required) << x.hi;
        EXPECT_LT(relative_error(x, quad_log10(x), true), required) << x.hi;
    }
}

TEST(QuadLog, SpecialArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(quad_log(quad_one).hi, 0.0);
    EXPECT_EQ(quad_log(quad_one).lo, 0.0);
    EXPECT_EQ(quad_log10(quad_one).hi, 0.0);
    EXPECT_EQ(quad_log(quad_zero).hi, -inf);
    EXPECT_EQ(quad_log(quad{-0.0, 0.0}).hi, -inf);
    EXPECT_EQ(quad_log(quad{inf, 0.0}).hi, inf);
    for (const quad x : {quad{-1.0, 0.0}, quad{-1e-300, 0.0}, quad{-inf, 0.0}, quad{nan, 0.0}}) {
        EXPECT_TRUE(std::isnan(quad_log(x).hi)) << x.hi;
        EXPECT_TRUE(std::isnan(quad_log10(x).hi)) << x.hi;
    }
}

TEST(QuadLog, LowPartCounts) {
    // ln(1 + 1e-20) is 1e-20 to about 20 more digits: only the low part
    // carries it.
    const quad x{1.0, 1e-20};
    const quad r = quad_log(x);
    EXPECT_LT(relative_error(x, r, false), required);
    // ln(1 + d) is about d - d^2/2, and d^2/2 is 5e-41 here. Binary64 numbers near 1e-20 lie
    // 1.5e-36 apart, so a tolerance of 1e-38 asks for hi to be the very double 1e-20.
    EXPECT_NEAR(r.hi, 1e-20, 1e-38);
    const quad below{1.0, -1e-20};
    EXPECT_NEAR(quad_log(below).hi, -1e-20, 1e-38);
}

}  // namespace
}  // namespace tavrick
