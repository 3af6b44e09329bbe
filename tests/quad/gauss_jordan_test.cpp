/*
 * Runs gauss_jordan_invert on small matrices with known answers and checks the inverse, rank,
 * determinant, pivots and threshold it hands back. Matrices are written row by row; invert() turns
 * them into column-major storage, supplies the work arrays and collects the outputs in an
 * inversion_result. Progress calls land in the shared bar_calls, which invert() clears first, so a
 * test has to look at it before the next inversion. The table test allows a small error in most
 * values, while signs of zeros and the 1x1 reciprocal are compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quad/linear/gauss_jordan.hpp"

namespace tavrick {
namespace {

// A matrix given row by row, stored column by column as the inverter wants it.
std::vector<quad> column_major(std::int64_t n, const std::vector<quad>& rows) {
    std::vector<quad> a(static_cast<std::size_t>(n * n));
    // With n = 2 the rows {1, 2, 3, 4} become {1, 3, 2, 4}.
    for (std::int64_t i = 0; i < n; ++i)
        for (std::int64_t j = 0; j < n; ++j) a[i + n * j] = rows[i * n + j];
    return a;
}

quad q(double v) { return quad{v, 0.0}; }
// The division is done in quad: a double 1/3 is off by about 2e-17, far more than expect_near
// allows.
quad ratio(double num, double den) { return quad_div(q(num), q(den)); }

// With 1 as the largest element the threshold is 1e-20 itself, so t_small lies on it and t_half
// below it. The table expects the first to count as a pivot (rank 2) and the second to be dropped
// (rank 1).
const quad t_small = quad_1e_minus_20;
const quad t_half = quad_mul(quad_1e_minus_20, q(0.5));

std::vector<std::int64_t> bar_calls;
void record_bar(std::int64_t L, std::int64_t) { bar_calls.push_back(L); }

struct inversion_result {
    std::vector<quad> a;
    std::vector<quad> vused;
    quad valmin{}, detn{};
    // No inversion gives rank -1, so a rank that was never written shows up.
    std::int32_t irank = -1;
};

inversion_result invert(std::int64_t n, const std::vector<quad>& rows) {
    inversion_result r;
    r.a = column_major(n, rows);
    // 99 is not a pivot in these tests; entries past the rank must be overwritten with zero, not
    // just left alone.
    r.vused.assign(static_cast<std::size_t>(n), q(99.0));
    std::vector<std::int32_t> iRu(n), jCu(n);
    std::vector<quad> temp(n);
    bar_calls.clear();
    // The inverse replaces the matrix in r.a, so the input is gone after this call.
    gauss_jordan_invert(n, r.a.data(), r.valmin, r.irank, r.detn, r.vused.data(),
                        {iRu.data(), jCu.data(), temp.data()}, record_bar);
    return r;
}

// Close to the quad within a few units of 2^-106 of its size (or exactly zero).
void expect_near(quad got, quad want, const std::string& what) {
    const quad d = quad_sub(got, want);
    // The bound is relative to the wanted value, or 1e-30 absolute when that value is zero. A NaN
    // difference fails as well, because <= is false for it.
    const double scale = std::fabs(want.hi) > 0 ? std::fabs(want.hi) : 1.0;
    EXPECT_LE(std::fabs(d.hi), 1e-30 * scale) << what << ": got " << got.hi << " + " << got.lo
                                               << ", want " << want.hi << " + " << want.lo;
}

struct inversion_case {
    std::string name;
    std::int64_t n;
    std::vector<quad> rows;
    // With a short rank only the part belonging to the pivots is inverted and the rest is zero:
    // "rank 1" leaves just 1/4 at (2,2).
    std::vector<quad> inverse_rows;
    // Pivots in the order they are taken, zeros after the rank. For ((2,1),(1,-3)) that is -3,
    // then 2 + 1/3 = 7/3.
    std::vector<quad> vused;
    // Size of the product of the accepted pivots, without its sign: -3 * 7/3 gives 7.
    quad detn;
    std::int32_t irank;
    quad largest_magnitude;  // VALMIN is this times 1e-20
    // A call with 0 first, then one for each step begun, including the step that stops at the
    // threshold: "rank 1" still reports 2.
    std::vector<std::int64_t> bar;
};

TEST(GaussJordan, SmallMatricesGiveInverseRankDeterminantAndPivots) {
    const quad z = quad_zero;
    // In "tie" all four elements have the same size. The pivots 1 and -2 show that the first one
    // searched, (1,1), was kept; starting from (1,2) would give 2 as the second pivot.
    const std::vector<inversion_case> cases = {
        {"1x1", 1, {q(3)}, {ratio(1, 3)}, {q(3)}, q(3), 1, q(3), {0, 1}},
        {"zero", 3, {z, z, z, z, z, z, z, z, z}, {z, z, z, z, z, z, z, z, z}, {z, z, z}, z, 0, z,
         {0, 1}},
        {"diag(1,3,2)", 3, {q(1), z, z, z, q(3), z, z, z, q(2)},
         {q(1), z, z, z, ratio(1, 3), z, z, z, q(0.5)}, {q(3), q(2), q(1)}, q(6), 3, q(3),
         {0, 1, 2, 3}},
        {"((2,1),(1,-3))", 2, {q(2), q(1), q(1), q(-3)},
         {ratio(3, 7), ratio(1, 7), ratio(1, 7), ratio(-2, 7)}, {q(-3), ratio(7, 3)}, q(7), 2, q(3),
         {0, 1, 2}},
        {"rank 1", 2, {q(1), q(2), q(2), q(4)}, {z, z, z, q(0.25)}, {q(4), z}, q(4), 1, q(4),
         {0, 1, 2}},
        {"tie", 2, {q(1), q(1), q(1), q(-1)}, {q(0.5), q(0.5), q(0.5), q(-0.5)}, {q(1), q(-2)}, q(2),
         2, q(1), {0, 1, 2}},
        {"permutation", 2, {z, q(1), q(1), z}, {z, q(1), q(1), z}, {q(1), q(1)}, q(1), 2, q(1),
         {0, 1, 2}},
        {"diag(1,t)", 2, {q(1), z, z, t_small}, {q(1), z, z, quad_div(quad_one, t_small)},
         {q(1), t_small}, t_small, 2, q(1), {0, 1, 2}},
        {"diag(1,t/2)", 2, {q(1), z, z, t_half}, {q(1), z, z, z}, {q(1), z}, q(1), 1, q(1),
         {0, 1, 2}},
    };
    for (const inversion_case& c : cases) {
        SCOPED_TRACE(c.name);
        const inversion_result r = invert(c.n, c.rows);
        EXPECT_EQ(r.irank, c.irank);
        expect_near(r.detn, c.detn, "DETN");
        const quad valmin = quad_mul(c.largest_magnitude, quad_1e_minus_20);
        EXPECT_EQ(r.valmin.hi, valmin.hi);
        EXPECT_EQ(r.valmin.lo, valmin.lo);
        for (std::int64_t k = 0; k < c.n; ++k) expect_near(r.vused[k], c.vused[k], "VUSED");
        const std::vector<quad> want = column_major(c.n, c.inverse_rows);
        for (std::size_t k = 0; k < want.size(); ++k)
            expect_near(r.a[k], want[k], "A element " + std::to_string(k));
        EXPECT_EQ(bar_calls, c.bar);
    }
}

// expect_near cannot tell -0 from +0, so the signs are read here with signbit.
TEST(GaussJordan, PermutationKeepsTheSignsOfItsZeros) {
    const inversion_result r = invert(2, {quad_zero, q(1), q(1), quad_zero});
    // (1,1) went through the scaling of the pivot row: +0.
    EXPECT_FALSE(std::signbit(r.a[0].hi));
    EXPECT_FALSE(std::signbit(r.a[0].lo));
    // (2,2) is the negated quotient of a zero multiplier: -0 in both parts.
    EXPECT_TRUE(std::signbit(r.a[3].hi));
    EXPECT_TRUE(std::signbit(r.a[3].lo));
}

TEST(GaussJordan, EveryCandidateAfterANonFiniteOneReplacesIt) {
    // Search order (1,1), (1,2), (2,1), (2,2): the NaN at (2,1) is replaced by
    // the 3 after it, although 4 is larger, so 3 is the first pivot.
    const double nan = std::nan("");
    const inversion_result r = invert(2, {q(1), q(4), q(nan), q(3)});
    EXPECT_EQ(r.vused[0].hi, 3.0);
    // The threshold follows the element the search ended on, 3, and not the larger 4.
    EXPECT_EQ(r.valmin.hi, quad_mul(q(3), quad_1e_minus_20).hi);
}

TEST(GaussJordan, OneByOneIsTheQuadReciprocalBitForBit) {
    // The low part is below half a unit in the last place of 3, so this is a normalised quad that
    // uses both parts.
    const quad a{3.0, 1e-17};
    const inversion_result r = invert(1, {a});
    const quad want = quad_div(quad_one, a);
    EXPECT_EQ(r.a[0].hi, want.hi);
    EXPECT_EQ(r.a[0].lo, want.lo);
    EXPECT_EQ(r.detn.hi, a.hi);
    EXPECT_EQ(r.detn.lo, a.lo);
}

TEST(GaussJordan, NonFiniteElementEndsAtTheThreshold) {
    // The NaN, last in the search, replaces the running maximum, so VALMIN is
    // NaN and the threshold test (unordered counts as less) ends elimination
    // before any pivot.
    const double nan = std::nan("");
    const inversion_result r = invert(2, {q(1), q(2), q(4), q(nan)});
    EXPECT_EQ(r.irank, 0);
    EXPECT_TRUE(std::isnan(r.valmin.hi));
    EXPECT_TRUE(std::isnan(r.detn.hi));
    // The finite elements 1, 2 and 4 are cleared too, as for any matrix of rank 0.
    for (const quad& e : r.a) EXPECT_EQ(e.hi, 0.0);
}

}  // namespace
}  // namespace tavrick
