/*
 * Checks the builder of the sample, index and powers tables against values worked out by hand or
 * recomputed in quad arithmetic. The helper build derives the sizes from a list of orders, presets
 * the arrays, runs the builder and returns everything in one struct, whose accessors turn the
 * tests' table indices into offsets in column-by-column storage. Rows and columns of Pow both
 * count mixed-radix with variable 1 fastest: the row picks a sample value for each variable, the
 * column a power.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "problem/tables/powers_tables.hpp"

namespace tavrick {
namespace {

const quad untouched{-77.0, 0.0};  // preset of X, to see which slots are written

struct tables {
    std::int32_t nVT = 0, nOrdMax = 0;
    std::int64_t nCT = 1;
    std::vector<std::int32_t> nOrd;
    std::vector<quad> X, Pow;
    std::vector<std::int32_t> XRC, nVnC;
    std::vector<std::int64_t> rows_started;

    // n counts from 0 and v from 1; each variable owns nOrdMax + 1 slots even if its own order is
    // lower. With nOrdMax = 4, x(1, 2) is X[1 + 5 * 1] = X[6].
    quad x(int n, int v) const { return X[n + (nOrdMax + 1) * (v - 1)]; }
    double pow(std::int64_t r, std::int64_t c) const { return Pow[(r - 1) + nCT * (c - 1)].hi; }
    std::int32_t xrc(int i, int v) const { return XRC[(i - 1) + 2 * (v - 1)]; }
    std::int32_t term(int v, std::int64_t c) const { return nVnC[(v - 1) + nVT * (c - 1)]; }
};

// log_row gets two numbers and no context, so it finds its target vector through this pointer,
// which must be set before a builder run that uses log_row.
std::vector<std::int64_t>* rows_log = nullptr;
void log_row(std::int64_t r, std::int64_t) { rows_log->push_back(r); }

tables build(const std::vector<std::int32_t>& orders) {
    tables t;
    t.nVT = static_cast<std::int32_t>(orders.size());
    // Slot 0 is filler: variables count from 1, so nOrd[v] is the order of variable v.
    t.nOrd.push_back(0);
    for (std::int32_t m : orders) {
        t.nOrd.push_back(m);
        t.nOrdMax = std::max(t.nOrdMax, m);
        // A variable of order m has m + 1 powers, 0 to m, so orders {2, 4} give 3 * 5 = 15 terms.
        t.nCT *= m + 1;
    }
    t.X.assign(static_cast<std::size_t>((t.nOrdMax + 1) * t.nVT), untouched);
    t.XRC.assign(static_cast<std::size_t>(2 * t.nVT), 0);
    t.nVnC.assign(static_cast<std::size_t>(t.nVT * t.nCT), 0);
    t.Pow.assign(static_cast<std::size_t>(t.nCT * t.nCT), quad_one);
    rows_log = &t.rows_started;
    build_powers_tables({t.nVT, t.nOrd.data(), t.nOrdMax, t.nCT, t.X.data(), t.XRC.data(),
                         t.nVnC.data(), t.Pow.data()},
                        log_row);
    return t;
}

// The expected values are written row by row, as a matrix is read, while Pow is stored column by
// column.
void expect_pow_rows(const tables& t, const std::vector<std::vector<double>>& rows) {
    ASSERT_EQ(static_cast<std::int64_t>(rows.size()), t.nCT);
    for (std::int64_t r = 1; r <= t.nCT; ++r)
        for (std::int64_t c = 1; c <= t.nCT; ++c) {
            EXPECT_EQ(t.pow(r, c), rows[r - 1][c - 1]) << "Pow(" << r << "," << c << ")";
            EXPECT_EQ(t.Pow[(r - 1) + t.nCT * (c - 1)].lo, 0.0);
        }
}

TEST(PowersTables, OneVariableOrderTwo) {
    const tables t = build({2});
    EXPECT_EQ(t.nCT, 3);
    EXPECT_EQ(t.xrc(1, 1), 1);
    EXPECT_EQ(t.xrc(2, 1), 1);
    EXPECT_EQ(t.x(0, 1).hi, -1.0);
    EXPECT_EQ(t.x(1, 1).hi, 0.0);
    EXPECT_EQ(t.x(2, 1).hi, 1.0);
    EXPECT_EQ((std::vector<std::int32_t>{0, 1, 2}), t.nVnC);
    // The middle row: zero to the power zero counts as 1.
    expect_pow_rows(t, {{1, -1, 1}, {1, 0, 0}, {1, 1, 1}});
    // Row 0 is reported once before the first row, so three rows give four calls.
    EXPECT_EQ(t.rows_started, (std::vector<std::int64_t>{0, 1, 2, 3}));
}

TEST(PowersTables, OrderFourSampleValuesAreExact) {
    const tables t = build({4});
    const double want[] = {-1, -0.5, 0, 0.5, 1};
    for (int n = 0; n <= 4; ++n) {
        EXPECT_EQ(t.x(n, 1).hi, want[n]);
        EXPECT_EQ(t.x(n, 1).lo, 0.0);
    }
    // Row 2 has the sample value -0.5 and column c the power c - 1; these powers of a half need no
    // rounding.
    const double row2[] = {1, -0.5, 0.25, -0.125, 0.0625};
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(t.pow(2, c), row2[c - 1]);
}

TEST(PowersTables, OrderSixSampleValuesAreQuadQuotients) {
    const tables t = build({6});
    for (int n = 0; n <= 6; ++n) {
        const quad want = quad_div(quad_from_int(2 * n - 6), quad_from_int(6));
        EXPECT_EQ(t.x(n, 1).hi, want.hi) << n;
        EXPECT_EQ(t.x(n, 1).lo, want.lo) << n;
    }
    EXPECT_NE(t.x(1, 1).lo, 0.0);  // -2/3 is not a binary64
    // Pow(2,3) = (-2/3)^2 by quad_powi, bit for bit.
    const quad p = t.Pow[1 + 7 * 2];
    const quad want = quad_powi(t.x(1, 1), 2);
    EXPECT_EQ(p.hi, want.hi);
    EXPECT_EQ(p.lo, want.lo);
}

const std::vector<std::vector<double>> two_by_two_pow = {
    {1, -1, 1, -1, 1, -1, 1, -1, 1}, {1, 0, 0, -1, 0, 0, 1, 0, 0}, {1, 1, 1, -1, -1, -1, 1, 1, 1},
    {1, -1, 1, 0, 0, 0, 0, 0, 0},    {1, 0, 0, 0, 0, 0, 0, 0, 0},  {1, 1, 1, 0, 0, 0, 0, 0, 0},
    {1, -1, 1, 1, -1, 1, 1, -1, 1},  {1, 0, 0, 1, 0, 0, 1, 0, 0},  {1, 1, 1, 1, 1, 1, 1, 1, 1},
};

TEST(PowersTables, TwoVariablesOrderTwo) {
    const tables t = build({2, 2});
    EXPECT_EQ(t.nCT, 9);
    // XRC(1,v) is how many successive terms keep one power of v, XRC(2,v) how often its run of
    // powers is gone through: variable 2 holds each power for 3 terms and runs through 0, 1, 2
    // once.
    EXPECT_EQ(t.xrc(1, 1), 1);
    EXPECT_EQ(t.xrc(1, 2), 3);
    EXPECT_EQ(t.xrc(2, 1), 3);
    EXPECT_EQ(t.xrc(2, 2), 1);
    const int powers[9][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (int c = 1; c <= 9; ++c) {
        EXPECT_EQ(t.term(1, c), powers[c - 1][0]) << c;
        EXPECT_EQ(t.term(2, c), powers[c - 1][1]) << c;
    }
    expect_pow_rows(t, two_by_two_pow);
}

TEST(PowersTables, VariableOfOrderZeroLeavesPowAsWithoutIt) {
    const tables t = build({2, 2, 0});
    EXPECT_EQ(t.nCT, 9);
    EXPECT_EQ(t.xrc(1, 3), 9);
    EXPECT_EQ(t.xrc(2, 3), 1);
    for (int c = 1; c <= 9; ++c) EXPECT_EQ(t.term(3, c), 0);
    expect_pow_rows(t, two_by_two_pow);
    // Its single sample value is +0, not the NaN of 0/0.
    EXPECT_EQ(t.x(0, 3).hi, 0.0);
    // EXPECT_EQ takes -0 for 0, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(t.x(0, 3).hi));
    EXPECT_EQ(t.x(0, 3).lo, 0.0);
}

TEST(PowersTables, RepeatAndCycleCountsOfThreeVariables) {
    const tables t = build({2, 4, 2});
    EXPECT_EQ(t.nCT, 45);
    // The radices are 3, 5 and 3, so repeat is 1, 3, 3 * 5 = 15 and cycle is 45 / (repeat *
    // radix): 15, 3, 1. Column 20 has c - 1 = 19 = 1 + 3 * 1 + 15 * 1, which is power 1 in each
    // variable.
    const int repeat[] = {1, 3, 15}, cycle[] = {15, 3, 1};
    for (int v = 1; v <= 3; ++v) {
        EXPECT_EQ(t.xrc(1, v), repeat[v - 1]) << v;
        EXPECT_EQ(t.xrc(2, v), cycle[v - 1]) << v;
    }
    // Mixed-radix count with variable 1 fastest.
    for (int c = 1; c <= 45; ++c)
        for (int v = 1; v <= 3; ++v)
            EXPECT_EQ(t.term(v, c), ((c - 1) / repeat[v - 1]) % (t.nOrd[v] + 1)) << v << "," << c;
}

TEST(PowersTables, SampleSlotsBeyondAVariablesOrderAreNotWritten) {
    const tables t = build({2, 4});
    // Variable 2 has order 4, so variable 1 gets five slots too; it uses 0 to 2, and slots 3 and 4
    // keep the preset.
    for (int n = 3; n <= 4; ++n) {
        EXPECT_EQ(t.x(n, 1).hi, untouched.hi) << n;
    }
    for (int n = 0; n <= 4; ++n) EXPECT_NE(t.x(n, 2).hi, untouched.hi) << n;
}

}  // namespace
}  // namespace tavrick

namespace tavrick {
namespace {

// Every entry against its product written out: the preset value times the
// factor of each variable in order, each factor one quad_powi. Shapes where
// the shared products of the first variables cover all but the last one,
// only some of them (a large first block), or none (one variable).
TEST(PowersTables, EveryEntryIsTheProductOfItsFactorsInOrder) {
    const std::vector<std::vector<std::int32_t>> shapes = {
        {6}, {2, 4}, {4, 2, 6}, {2, 2, 2, 2}, {0, 4, 2}, {20, 20, 2, 0}, {2, 4, 6, 8},
    };
    for (const auto& orders : shapes) {
        tables t = build(orders);
        std::string name;
        for (auto o : orders) name += " " + std::to_string(o);
        // The rows were reported in order, each once.
        ASSERT_EQ(static_cast<std::int64_t>(t.rows_started.size()), t.nCT + 1) << name;
        for (std::int64_t r = 0; r <= t.nCT; ++r) ASSERT_EQ(t.rows_started[static_cast<std::size_t>(r)], r) << name;
        for (std::int64_t c = 1; c <= t.nCT; ++c)
            for (std::int64_t r = 1; r <= t.nCT; ++r) {
                quad expected = quad_one;
                for (int v = 1; v <= t.nVT; ++v) {
                    quad f = quad_powi(t.x(t.term(v, r), v), t.term(v, c));
                    // Power 0 counts as the factor 1 whatever the sample value, so the expected 0
                    // to the power 0 does not rest on quad_powi.
                    if (t.term(v, c) == 0) f = quad_one;
                    expected = quad_mul(expected, f);
                }
                const quad got = t.Pow[(r - 1) + t.nCT * (c - 1)];
                // Both halves must agree bit for bit, so the order of the multiplications matters:
                // quad products round, and another grouping could end in different low bits.
                ASSERT_EQ(std::memcmp(&got, &expected, sizeof(quad)), 0) << name << ": Pow(" << r << "," << c << ")";
            }
    }
}

// Entries are multiplied into: a preset other than 1 is kept as the first factor.
TEST(PowersTables, AnEntryPresetOtherThanOneIsMultipliedInto) {
    const std::vector<std::int32_t> nOrd{0, 2, 4};
    std::vector<quad> X(10, quad_zero), Pow(225, quad_one);
    std::vector<std::int32_t> XRC(4), nVnC(30);
    Pow[7 + 15 * 9] = quad{3.0, 0.0};
    build_powers_tables({2, nOrd.data(), 4, 15, X.data(), XRC.data(), nVnC.data(), Pow.data()});
    std::vector<quad> plain(225, quad_one);
    build_powers_tables({2, nOrd.data(), 4, 15, X.data(), XRC.data(), nVnC.data(), plain.data()});
    // Offset 7 + 15 * 9 is Pow(8,10). Its preset 3 comes first, then the factors of variables 1
    // and 2; X[5 + ...] starts at the second variable's slots.
    const quad expected = quad_mul(quad_mul(quad{3.0, 0.0}, quad_powi(X[nVnC[2 * 7]], nVnC[2 * 9])),
                                   quad_powi(X[5 + nVnC[2 * 7 + 1]], nVnC[2 * 9 + 1]));
    EXPECT_EQ(std::memcmp(&Pow[7 + 15 * 9], &expected, sizeof(quad)), 0);
    EXPECT_EQ(std::memcmp(&Pow[8 + 15 * 9], &plain[8 + 15 * 9], sizeof(quad)), 0);
}

}  // namespace
}  // namespace tavrick
