// The vector kernels against the plain quad.hpp operations, bit for bit, on
// every instruction set this processor has, including the lengths that leave
// rows over after the wide loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "quad/kernels/quad_kernels.hpp"

namespace tavrick {
namespace {

// The tests loop over this list, so kernels whose instructions the processor lacks are not run. On
// a smaller machine the same tests pass with less covered.
std::vector<kernel_isa> isas_here() {
    std::vector<kernel_isa> v;
    for (kernel_isa isa : {kernel_isa::portable, kernel_isa::avx2, kernel_isa::avx512})
        if (kernel_isa_supported(isa)) v.push_back(isa);
    return v;
}

// A normalised quad of random sign, with magnitudes over a few decades and
// some exact zeros of either sign.
quad random_quad(std::mt19937_64& g) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> e(-12, 12);
    const int kind = static_cast<int>(g() % 16);
    if (kind == 0) return quad{0.0, 0.0};
    if (kind == 1) return quad{-0.0, -0.0};
    const quad a{std::ldexp(u(g), e(g)), 0.0};
    const quad b{u(g), 0.0};
    // The divisor lies between 2 and 4, so it cannot be zero, and the quotient is rarely exact.
    // That fills lo with real bits; with lo at zero, mistakes in the low-part arithmetic could go
    // unnoticed.
    return quad_div(a, quad_add(b, quad{3.0, 0.0}));  // a full low part
}

// Compares bytes rather than values: == would take +0 and -0 as equal and would call a NaN
// different from itself.
bool same_bits(const std::vector<quad>& a, const std::vector<quad>& b) {
    // memcmp may not be given the null data of an empty vector, even for no bytes.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(quad)) == 0);
}

// Sets the order of operations the update kernels must reproduce: the product with r as first
// factor, rounded to a quad, then the subtraction. The column comes in by value, so the caller's
// copy stays unchanged and can start the next run.
std::vector<quad> reference_update(std::vector<quad> col, const std::vector<quad>& mult, quad r) {
    for (std::size_t i = 0; i < col.size(); ++i) col[i] = quad_sub(col[i], quad_mul(r, mult[i]));
    return col;
}

TEST(FastKernels, ColumnUpdateMatchesPlainOperationsForEveryLength) {
    std::mt19937_64 g(7);
    for (kernel_isa isa : isas_here()) {
        const quad_kernels& k = kernels_for(isa);
        // Starts at the empty column and runs past two groups of eight, so each possible remainder
        // after a loop over four or eight rows occurs, both with and without full groups before
        // it.
        for (std::int64_t n = 0; n <= 21; ++n) {
            std::vector<quad> col(static_cast<std::size_t>(n)), mult(static_cast<std::size_t>(n));
            for (auto& x : col) x = random_quad(g);
            for (auto& x : mult) x = random_quad(g);
            const quad r = random_quad(g);
            const std::vector<quad> expected = reference_update(col, mult, r);
            std::vector<quad> got = col;
            k.update_column(got.data(), mult.data(), r, n);
            EXPECT_TRUE(same_bits(got, expected)) << k.name << " n=" << n;

            // The statistics variant writes the same column and measures only open rows.
            std::vector<row_mask> mask(static_cast<std::size_t>(n));
            double max_hi = 0.0, max_lo = 0.0;
            for (std::int64_t i = 0; i < n; ++i) {
                // Closes rows 1, 4, 7 and so on. The kernel must still update them, since the
                // whole column is compared below, but their magnitudes must stay out of the
                // maxima.
                const bool open = i % 3 != 1;
                mask[i] = open ? row_mask{~0ull, ~0ull} : row_mask{0, 0};
                if (open) {
                    // The maxima are taken from the updated values, not from the column before the
                    // step. The largest hi and the largest lo are tracked separately and may come
                    // from different rows.
                    max_hi = std::max(max_hi, std::fabs(expected[i].hi));
                    max_lo = std::max(max_lo, std::fabs(expected[i].lo));
                }
            }
            got = col;
            column_stats st{};
            k.update_column_stats(got.data(), mult.data(), r, n, mask.data(), st);
            EXPECT_TRUE(same_bits(got, expected)) << k.name << " n=" << n;
            EXPECT_EQ(st.max_hi, max_hi) << k.name << " n=" << n;
            EXPECT_EQ(st.max_lo, max_lo) << k.name << " n=" << n;
            EXPECT_FALSE(st.nonfinite);
        }
    }
}

TEST(FastKernels, ProductsByOneFactorMatchPlainOperationsForEveryLength) {
    std::mt19937_64 g(5);
    for (kernel_isa isa : isas_here()) {
        const quad_kernels& k = kernels_for(isa);
        for (std::int64_t n = 0; n <= 21; ++n) {
            std::vector<quad> a(static_cast<std::size_t>(n)), got(a.size()), expected(a.size());
            for (auto& x : a) x = random_quad(g);
            // Lengths divisible by three use a whole factor with a zero low part, the others a
            // random one, so both kinds of factor meet short and long columns.
            const quad factor = n % 3 == 0 ? quad{604800.0, 0.0} : random_quad(g);
            for (std::size_t i = 0; i < a.size(); ++i) expected[i] = quad_mul(a[i], factor);
            k.scale(a.data(), factor, got.data(), n);
            EXPECT_TRUE(same_bits(got, expected)) << k.name << " n=" << n;

            // The products taken from other values, each its own first operand.
            std::vector<quad> v(a.size());
            for (auto& x : v) x = random_quad(g);
            for (std::size_t i = 0; i < a.size(); ++i) expected[i] = quad_sub(v[i], quad_mul(a[i], factor));
            // Works in place on v, while scale above wrote to a separate array. That is why a
            // still holds its original values here and can serve both checks.
            k.subtract_products(v.data(), a.data(), factor, n);
            EXPECT_TRUE(same_bits(v, expected)) << k.name << " n=" << n;
        }
    }
}

TEST(FastKernels, PackedPlacesFollowTheLanesOfTheDeinterleavingLoad) {
    // A group of 8 rows holds its high parts in the order 0 4 1 5 2 6 3 7,
    // then its low parts; the next group follows.
    const std::int64_t order[8] = {0, 4, 1, 5, 2, 6, 3, 7};
    for (std::int64_t group = 0; group < 3; ++group)
        for (std::int64_t lane = 0; lane < 8; ++lane)
            EXPECT_EQ(packed_place(group * 8 + order[lane]), group * packed_step_doubles + lane);
}

TEST(FastKernels, PackedMultipliersAndQuotientsMatchPlainOperationsForEveryLength) {
    std::mt19937_64 g(11);
    for (kernel_isa isa : isas_here()) {
        const quad_kernels& k = kernels_for(isa);
        for (std::int64_t n = 0; n <= 21; ++n) {
            std::vector<quad> col(static_cast<std::size_t>(n));
            for (auto& x : col) x = random_quad(g);
            // The random divisor can come out as zero, and the length is then skipped for this
            // instruction set. Lengths divisible by four are always checked, because they use -3.
            const quad d = n % 4 == 0 ? quad{-3.0, 0.0} : random_quad(g);
            if (d.hi == 0.0) continue;  // no pivot is zero
            // Rounds up to whole groups: 8 rows need one group, 9 rows need two, and an empty
            // column needs none.
            const std::int64_t groups = (n + packed_group_rows - 1) / packed_group_rows;
            // NaN marks the places that belong to no row. With 9 rows the second group holds only
            // row 8, and its other places must come back untouched, so the kernel may not pad a
            // partly filled group.
            std::vector<double> expected_packed(static_cast<std::size_t>(groups * packed_step_doubles), NAN);
            std::vector<quad> expected = col;
            for (std::int64_t i = 0; i < n; ++i) {
                double* const at = expected_packed.data() + packed_place(i);
                at[0] = col[i].hi;
                at[packed_group_rows] = col[i].lo;
                // The packed copy keeps the values from before the division, while the column
                // itself ends up as the negated quotients. A kernel working in place must
                // therefore store each row's packed value from the old contents, not from the
                // quotient.
                expected[i] = quad_neg(quad_div(col[i], d));
            }
            std::vector<double> packed(expected_packed.size(), NAN);
            std::vector<quad> got = col;
            k.pack_multipliers(got.data(), n, d, packed.data());
            EXPECT_TRUE(same_bits(got, expected)) << k.name << " n=" << n;
            // Compared as bytes: the untouched places hold NaN. (memcmp may not
            // be given an empty vector's null data.)
            EXPECT_TRUE(packed.empty() ||
                        std::memcmp(packed.data(), expected_packed.data(), packed.size() * sizeof(double)) == 0)
                << k.name << " n=" << n;
        }
    }
}

// Steps for update_column_steps: multipliers packed by groups of 8 rows, the
// reference applying them one whole step after another.
struct queued_steps {
    // The same multipliers in plain form, one vector for each step. The reference reads these and
    // the kernel reads packed, so the two must be filled from the same draws.
    std::vector<std::vector<quad>> mult;
    std::vector<quad> r;
    std::vector<double> packed;
    // Distance in doubles from a row's place in one step to its place in the next. It is larger
    // than the packed rows need, so a kernel that assumes steps lie back to back reads the wrong
    // values.
    std::int64_t step_stride = 0;

    queued_steps(std::mt19937_64& g, std::int64_t n, int count, int room) {
        // Needs count to be no larger than room, since the loop below writes count steps into
        // space for room steps.
        const std::int64_t groups = (n + packed_group_rows - 1) / packed_group_rows;
        step_stride = (groups + 1) * packed_step_doubles;  // a gap between steps
        // Gaps, unused places in the last group and steps beyond count all stay NaN. If a kernel
        // lets one of them into its arithmetic, the NaN spreads into the column and the comparison
        // fails.
        packed.assign(static_cast<std::size_t>(room * step_stride), NAN);
        for (int s = 0; s < count; ++s) {
            std::vector<quad> m(static_cast<std::size_t>(n));
            for (std::int64_t i = 0; i < n; ++i) {
                m[i] = random_quad(g);
                double* const at = packed.data() + s * step_stride + packed_place(i);
                at[0] = m[i].hi;
                at[packed_group_rows] = m[i].lo;
            }
            mult.push_back(std::move(m));
            r.push_back(random_quad(g));
        }
    }
    std::vector<quad> reference(std::vector<quad> col) const {
        // Finishes a whole step before starting the next. Each row depends only on its own earlier
        // value, so a kernel may instead take a few rows through all steps, provided each row
        // still sees the steps in this order.
        for (std::size_t s = 0; s < r.size(); ++s) col = reference_update(col, mult[s], r[s]);
        return col;
    }
};

TEST(FastKernels, SeveralStepsMatchStepByStepUpdates) {
    std::mt19937_64 g(11);
    for (kernel_isa isa : isas_here()) {
        const quad_kernels& k = kernels_for(isa);
        // The lengths sit at and around multiples of 8, 16, 32 and 64, where a loop over blocks of
        // rows hands over to narrower ones.
        for (std::int64_t n : {0, 1, 5, 7, 8, 9, 15, 16, 23, 31, 32, 33, 40, 63, 64, 65, 97}) {
            for (int count : {1, 2, 5, 16, max_queued_steps}) {
                // Leaves room for three steps more than are queued, so reading past count meets
                // NaN rather than the end of the buffer.
                const queued_steps q(g, n, count, count + 3);
                std::vector<quad> col(static_cast<std::size_t>(n));
                for (auto& x : col) x = random_quad(g);
                std::vector<quad> got = col;
                // Null for both the mask and the statistics asks for the update alone.
                k.update_column_steps(got.data(), n, q.packed.data(), q.step_stride, q.r.data(), count, nullptr,
                                      nullptr);
                const std::vector<quad> expected = q.reference(col);
                EXPECT_TRUE(same_bits(got, expected)) << k.name << " n=" << n << " steps=" << count;

                // With statistics: the same rows, and the open rows' magnitudes
                // added to what the statistics held before.
                std::vector<row_mask> mask(static_cast<std::size_t>(n));
                // Starts from nonzero maxima because this kernel must widen what it is given, not
                // restart. If the largest open hi were 0.3, max_hi would have to stay 0.5, and an
                // empty column must leave both values as they were.
                column_stats want{0.5, 0x1p-60, false};
                for (std::int64_t i = 0; i < n; ++i) {
                    // Closes rows 1, 6, 11 and so on. A period of five does not line up with
                    // groups of eight, so the closed rows fall on different lanes from group to
                    // group.
                    const bool open = (i * 7) % 5 != 2;
                    mask[i] = open ? row_mask{~0ull, ~0ull} : row_mask{0, 0};
                    if (open) {
                        want.max_hi = std::max(want.max_hi, std::fabs(expected[i].hi));
                        want.max_lo = std::max(want.max_lo, std::fabs(expected[i].lo));
                    }
                }
                got = col;
                column_stats st{0.5, 0x1p-60, false};
                k.update_column_steps(got.data(), n, q.packed.data(), q.step_stride, q.r.data(), count, mask.data(),
                                      &st);
                EXPECT_TRUE(same_bits(got, expected)) << k.name << " n=" << n << " steps=" << count;
                EXPECT_EQ(st.max_hi, want.max_hi) << k.name << " n=" << n << " steps=" << count;
                EXPECT_EQ(st.max_lo, want.max_lo) << k.name << " n=" << n << " steps=" << count;
                EXPECT_FALSE(st.nonfinite);
            }
        }
    }
}

// Operands from a few values, so that sums cancel exactly, tie in magnitude
// with either sign and meet zeros of either sign: where the kernels take a
// sum's rounding error by another exact form than quad.hpp's, its value and
// its +0 must come out the same.
const quad cancelling_values[] = {
    {0.0, 0.0},  {-0.0, -0.0},  {-0.0, 0.0},        {1.0, 0.0},          {-1.0, -0.0}, {0.5, 0.0},
    {-0.5, 0.0}, {2.0, 0.0},    {1.0, 0x1p-60},      {-1.0, -0x1p-60},    {0.75, 0x1p-55}, {0x1p-40, 0.0},
};

TEST(FastKernels, ExactCancellationsAndSignedZerosMatchPlainOperations) {
    const std::int64_t values = std::size(cancelling_values);
    // Twelve values give 144 rows. The quotient i / 12 picks the element and the remainder i % 12
    // the multiplier, so each pair occurs once in the first step.
    const std::int64_t n = values * values;  // every pair of element and multiplier
    std::vector<quad> col(static_cast<std::size_t>(n));
    std::vector<double> packed(static_cast<std::size_t>((n + 7) / 8 * packed_step_doubles * 3));
    std::vector<std::vector<quad>> mult(3, std::vector<quad>(static_cast<std::size_t>(n)));
    // Here the steps lie back to back, 18 groups each for 144 rows, with none of the gaps that
    // queued_steps leaves.
    const std::int64_t step_stride = (n + 7) / 8 * packed_step_doubles;
    for (std::int64_t i = 0; i < n; ++i) {
        col[i] = cancelling_values[i / values];
        for (int s = 0; s < 3; ++s) {
            // Shifts the multipliers by five values from step to step, so a row meets different
            // ones. Row 39 has element 1 and multipliers 3, 8 and 1 of the table; in the first
            // step with r = 1 it computes 1 - 1 * 1, an exact cancellation.
            mult[s][i] = cancelling_values[(i + s * 5) % values];
            double* const at = packed.data() + s * step_stride + packed_place(i);
            at[0] = mult[s][i].hi;
            at[packed_group_rows] = mult[s][i].lo;
        }
    }
    // One factor for each of the three steps. Zero factors matter too, because subtracting a zero
    // can still change a sign: in IEEE arithmetic -0 minus -0 is +0, while -0 minus +0 stays -0.
    const quad pivot_row_values[][3] = {{{1.0, 0.0}, {-1.0, -0.0}, {0.5, 0.0}},
                                        {{-0.0, 0.0}, {1.0, 0.0}, {1.0, 0x1p-60}},
                                        {{0.0, 0.0}, {-0.0, -0.0}, {-1.0, 0.0}}};
    for (kernel_isa isa : isas_here()) {
        const quad_kernels& k = kernels_for(isa);
        for (const auto& r : pivot_row_values) {
            std::vector<quad> expected = col;
            for (int s = 0; s < 3; ++s) expected = reference_update(expected, mult[s], r[s]);
            std::vector<quad> got = col;
            k.update_column_steps(got.data(), n, packed.data(), step_stride, r, 3, nullptr, nullptr);
            EXPECT_TRUE(same_bits(got, expected)) << k.name << ", several steps";
            got = col;
            k.update_column(got.data(), mult[0].data(), r[0], n);
            EXPECT_TRUE(same_bits(got, reference_update(col, mult[0], r[0]))) << k.name << ", one step";
        }

        // Sums of products that cancel: every row of a against columns of b
        // drawn from the same values.
        const std::int64_t rows = 16, cols = 9, depth = 6;
        std::vector<quad> a(static_cast<std::size_t>(rows * depth)), b(static_cast<std::size_t>(depth * cols));
        for (std::int64_t i = 0; i < rows * depth; ++i) a[i] = cancelling_values[(i * 7) % values];
        // Adding the column number i / depth keeps the columns apart. Without it each column would
        // start 30 places after the last, which is 6 modulo 12, and the nine columns would repeat
        // just two patterns.
        for (std::int64_t i = 0; i < depth * cols; ++i) b[i] = cancelling_values[(i * 5 + i / depth) % values];
        std::vector<quad> want(static_cast<std::size_t>(rows * cols)), sums(want.size());
        for (std::int64_t c = 0; c < cols; ++c)
            for (std::int64_t i = 0; i < rows; ++i) {
                quad acc = quad_zero;
                // Starts from +0 and adds the products in order of depth. Rounding depends on that
                // order, so a kernel may compute several sums side by side but may not split one
                // sum into partial sums.
                for (std::int64_t kk = 0; kk < depth; ++kk) acc = quad_add(acc, quad_mul(a[i + kk * rows], b[kk + c * depth]));
                want[i + c * rows] = acc;
            }
        k.product_block(a.data(), rows, b.data(), depth, depth, rows, cols, sums.data(), rows, false);
        EXPECT_TRUE(same_bits(sums, want)) << k.name << ", product block";
    }
}

TEST(FastKernels, ScanFlagsInfinityAndNaNOnlyInOpenRows) {
    for (kernel_isa isa : isas_here()) {
        const quad_kernels& k = kernels_for(isa);
        for (double bad : {INFINITY, -INFINITY, NAN}) {
            // Moves the bad value through all eleven rows, so it is found both in a full group of
            // eight and among the rows left over.
            for (std::int64_t where = 0; where < 11; ++where) {
                std::vector<quad> col(11, quad{0.5, 0.0});
                col[where] = quad{bad, 0.0};
                std::vector<row_mask> mask(11, row_mask{~0ull, ~0ull});
                column_stats st{};
                k.scan_column(col.data(), 11, mask.data(), st);
                EXPECT_TRUE(st.nonfinite) << k.name << " at " << where;
                mask[where] = row_mask{0, 0};
                // Reuses st while its nonfinite flag is still set from the first scan. The flag
                // must come back false, so scan_column starts its statistics afresh, unlike
                // update_column_steps, which adds to them.
                k.scan_column(col.data(), 11, mask.data(), st);
                EXPECT_FALSE(st.nonfinite) << k.name << " at " << where;
                EXPECT_EQ(st.max_hi, 0.5);
            }
        }
    }
}

TEST(FastKernels, ProductBlockMatchesPlainSumsForEveryTileShape) {
    std::mt19937_64 g(11);
    const std::int64_t depth = 13;
    for (kernel_isa isa : isas_here()) {
        const quad_kernels& k = kernels_for(isa);
        for (std::int64_t rows : {1, 3, 4, 8, 9, 17}) {
            // Column counts run from a single column to 13, so tiles of several widths and the
            // narrower ones left at the edge are both reached, for each row count above.
            for (std::int64_t cols : {1, 2, 5, 6, 7, 13}) {
                const std::int64_t lda = rows + 2;  // a strided block of a larger matrix
                std::vector<quad> a(static_cast<std::size_t>(lda * depth)), b(static_cast<std::size_t>(depth * cols));
                // Fills the two spare rows of each column as well. With 3 rows the stride is 5, so
                // row 1 at depth 2 is a[11]; a kernel using 3 as the stride would read a[7] and
                // get another sum.
                for (auto& x : a) x = random_quad(g);
                for (auto& x : b) x = random_quad(g);
                std::vector<quad> expected(static_cast<std::size_t>(rows * cols)), got(expected.size());
                for (std::int64_t c = 0; c < cols; ++c)
                    for (std::int64_t i = 0; i < rows; ++i) {
                        quad acc = quad_zero;
                        for (std::int64_t kk = 0; kk < depth; ++kk)
                            acc = quad_add(acc, quad_mul(a[i + kk * lda], b[kk + c * depth]));
                        expected[i + c * rows] = acc;
                    }
                k.product_block(a.data(), lda, b.data(), depth, depth, rows, cols, got.data(), rows, false);
                EXPECT_TRUE(same_bits(got, expected)) << k.name << " " << rows << "x" << cols;
                // The same sums taken in two parts of the depth, the second resumed.
                std::vector<quad> parts(expected.size());
                // Splits the 13 products into 5 and 8. The second call moves a on by five columns
                // and b by five rows, and its last argument makes it continue from the sums in
                // parts. Summing the two parts separately and adding them would round differently.
                const std::int64_t first = 5;
                k.product_block(a.data(), lda, b.data(), depth, first, rows, cols, parts.data(), rows, false);
                k.product_block(a.data() + first * lda, lda, b.data() + first, depth, depth - first, rows, cols,
                                parts.data(), rows, true);
                EXPECT_TRUE(same_bits(parts, expected)) << k.name << " " << rows << "x" << cols << " in parts";
            }
        }
    }
}

// The comparison above must be able to fail: a kernel that fuses one product
// into the following sum gives different bits.
TEST(FastKernels, ContractedVariantFailsTheBitComparison) {
    // Stays false when neither set has a contracted variant here. The test is then reported as
    // skipped instead of passing without having compared anything.
    bool any = false;
    for (kernel_isa isa : {kernel_isa::avx2, kernel_isa::avx512}) {
        const quad_kernels* k = contracted_kernels_for_tests(isa);
        if (k == nullptr) continue;
        any = true;
        std::mt19937_64 g(3);
        std::vector<quad> col(64), mult(64);
        for (auto& x : col) x = random_quad(g);
        for (auto& x : mult) x = random_quad(g);
        // The outcome rests on this draw: with a zero r the products vanish, and the fused and
        // plain forms could agree. Keep that in mind when changing the seed or the number of draws
        // before it.
        const quad r = random_quad(g);
        std::vector<quad> got = col;
        k->update_column(got.data(), mult.data(), r, 64);
        // One differing bit in the 64 rows is enough. Most rows may agree, so a much shorter
        // column would make this check less certain.
        EXPECT_FALSE(same_bits(got, reference_update(col, mult, r))) << k->name;

        const queued_steps q(g, 64, 4, 4);
        got = col;
        k->update_column_steps(got.data(), 64, q.packed.data(), q.step_stride, q.r.data(), 4, nullptr, nullptr);
        EXPECT_FALSE(same_bits(got, q.reference(col))) << k->name << ", several steps";
    }
    if (!any) GTEST_SKIP() << "no vector instruction set on this processor";
}

TEST(FastKernels, RangeTestRejectsWhatTheDekkerFormTreatsDifferently) {
    auto range = [](std::initializer_list<double> his) {
        operand_range r;
        for (double h : his) widen_range(r, h);
        return r;
    };
    // The smallest nonzero magnitude is 3e-5. Times 1e-300 it gives 3e-305, whose rounding error
    // can be near 3e-321; doubles there are subnormal and cannot hold the error exactly, so that
    // case must be refused.
    const operand_range ordinary = range({1.0, -0.25, 0.0, 3e-5});
    struct {
        const char* what;
        operand_range x;
        bool safe;
    } cases[] = {
        {"ordinary", range({2.0, -1e10}), true},
        {"zeros only", range({0.0, -0.0}), true},
        {"infinite", range({1.0, INFINITY}), false},
        {"NaN", range({NAN}), false},
        {"scaled by the reference", range({1e289}), false},
        {"large negative splits badly", range({-1e295}), false},
        {"product near underflow", range({1e-300}), false},
        {"product overflows", range({1e300}), false},
    };
    for (const auto& c : cases) {
        // Asked in both orders, since the verdict must not depend on which operand carries the
        // extreme values.
        EXPECT_EQ(two_product_range_safe(c.x, ordinary), c.safe) << c.what;
        EXPECT_EQ(two_product_range_safe(ordinary, c.x), c.safe) << c.what;
    }
}

// The quotients' range decides whether a division may take the fused form:
// it must hold every quotient of the high parts, or say it cannot.
TEST(FastKernels, QuotientRangeHoldsEveryQuotientOrGivesUp) {
    auto range = [](std::initializer_list<double> his) {
        operand_range r;
        for (double h : his) widen_range(r, h);
        return r;
    };
    const std::initializer_list<double> his = {3.0, -1e-7, 0.0, 0.1, -2.5e4};
    // The divisors differ in sign and size but keep each nonzero quotient representable: even 1e-7
    // / 3e200 is about 3e-208. Giving up would therefore be wrong for all of them.
    for (const double d : {7.0, -0.3, 1e-9, 3e200}) {
        const operand_range q = quotient_range(range(his), d);
        ASSERT_FALSE(q.nonfinite) << d;
        operand_range each;
        for (double h : his) widen_range(each, h / d);
        // Exact equality is fair because rounded division keeps the order of magnitudes, so the
        // extreme quotients come from the extreme dividends. For 7 they are 2.5e4 / 7, about 3571,
        // and 1e-7 / 7, about 1.4e-8.
        EXPECT_EQ(q.max_abs, each.max_abs) << d;
        EXPECT_EQ(q.min_abs_nonzero, each.min_abs_nonzero) << d;
    }
    EXPECT_TRUE(quotient_range(range({1.0}), 0.0).nonfinite) << "a zero divisor";
    EXPECT_TRUE(quotient_range(range({1e300}), 1e-10).nonfinite) << "a quotient overflows";
    // The quotient 1e-400 rounds to zero, and a zero does not count towards min_abs_nonzero. The
    // range would then hide the underflow behind the harmless quotient of 1.0, so it has to give
    // up.
    EXPECT_TRUE(quotient_range(range({1e-300, 1.0}), 1e100).nonfinite) << "a quotient vanishes";
    EXPECT_TRUE(quotient_range(range({NAN}), 2.0).nonfinite) << "a NaN";
    // A zero dividend gives an exact zero, which must not be mistaken for a quotient that
    // vanished.
    EXPECT_FALSE(quotient_range(range({0.0}), 2.0).nonfinite) << "zeros only";
}

}  // namespace
}  // namespace tavrick
