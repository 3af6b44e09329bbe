/*
 * Calls check_exact on files whose errors are known beforehand and compares the counts, sizes and
 * places in its report. Most tests start from the content of the smallest file or the bytes of a
 * golden one, change a value or the term table, and pass the bytes through check_bytes, which
 * parses and checks them. Scaled entries are what the tests change, while the report gives
 * absolute errors after division by CoeDiv. The last test runs the command itself, to see that the
 * same findings reach its text and exit status.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "brenlow/exact_check.hpp"
#include "export/layout/coefficients_file.hpp"
#include "support/coefficients_bytes.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tavrick::brenlow {
namespace {

using tavrick::testing::coefficients_bytes;
using tavrick::testing::coefficients_content;
using tavrick::testing::one_variable_order_2;
using tavrick::testing::Q;

// The view is built on the caller's bytes, which must stay unchanged until the check is done. A
// coefficients_file_error is not caught here; the test of the repeated term relies on that.
check_report check_bytes(const std::string& bytes) {
    const coefficients_view f =
        coefficients_view::parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return check_exact(f);
}

// Entry (i,j) counted from 1 and stored by columns: with three terms, (2,1) is element 1 and (3,3)
// is element 2 + 3 * 2 = 8, the last. The reference lets a test assign to the scaled value in
// place.
quad& coe_at(coefficients_content& c, int i, int j) { return c.coe_scaled[static_cast<std::size_t>((i - 1) + c.head.nCT * (j - 1))]; }
quad& pow_at(coefficients_content& c, int i, int j) { return c.pow_scaled[static_cast<std::size_t>((i - 1) + c.head.nCT * (j - 1))]; }

TEST(ExactCheck, SmallestFileIsExact) {
    const check_report r = check_bytes(coefficients_bytes(one_variable_order_2()));
    EXPECT_TRUE(r.passed());
    EXPECT_EQ(r.coe.max_abs_error, 0.0);
    // With no error there is nothing to count digits from, and -1 says so. Tests that ask for a
    // least number of digits must let negative values through.
    EXPECT_EQ(r.coe.correct_digits(), -1);
    EXPECT_TRUE(r.coe.integers_checked);
    EXPECT_EQ(r.coe.not_rounding, 0);
    EXPECT_EQ(r.pow.max_abs_error, 0.0);
}

TEST(ExactCheck, FollowsTheOrderOfTheTermTable) {
    // The same problem with its terms (and so its sample points) listed as 2, 0, 1.
    coefficients_content c = one_variable_order_2();
    // a[i - 1] is the power of term i and at the same time the index of sample point i in x. The
    // rows of twice_inverse go by power and its columns by point, both in natural order.
    const int a[3] = {2, 0, 1};
    const double x[3] = {-1, 0, 1};
    const double twice_inverse[3][3] = {{0, 2, 0}, {-1, 0, 1}, {1, -2, 1}};
    c.nVnC = {2, 0, 1};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            // Powers entry (i,j) is point i raised to the power of term j. For i = 2 and j = 1 the
            // point is x[0] = -1 and the power 2, which gives 1.
            double p = 1;
            for (int k = 0; k < a[j - 1]; ++k) p *= x[a[i - 1]];
            pow_at(c, i, j) = Q(p);
            // Reordered the same way in rows and columns: Coe(1,3) belongs to x^2 and the point 0,
            // so it is twice_inverse[2][1] = -2.
            coe_at(c, i, j) = Q(twice_inverse[a[i - 1]][a[j - 1]]);
        }
    const check_report r = check_bytes(coefficients_bytes(c));
    EXPECT_TRUE(r.passed());
    EXPECT_EQ(r.coe.max_abs_error, 0.0);
    EXPECT_EQ(r.pow.max_abs_error, 0.0);
}

TEST(ExactCheck, GoldenFilesAreCloseToTheExactInverse) {
    const char* names[] = {"one_variable_order_6/PCoesE16.bin", "two_variables_orders_2_4/PCoesE224.bin",
                           "one_variable_order_10_unscaled/PCoesU1a.bin", "three_variables_orders_2_4_2/PCoesE3242.bin",
                           "first_line_empty/PCoesE42200.bin"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const coefficients_file file(tavrick::testing::golden_dir() + "/" + name);
        const check_report r = check_exact(file.view());
        EXPECT_TRUE(r.passed());
        // Rounding to whole numbers is checked just for files of the exact class; the unscaled
        // golden file in the list covers the other case.
        EXPECT_EQ(r.coe.integers_checked, file.view().exact_class());
        const int digits = r.coe.correct_digits();
        EXPECT_TRUE(digits < 0 || digits >= 28) << digits;
        EXPECT_LT(r.coe.max_rel_error, 1e-28);
        EXPECT_LT(r.pow.max_rel_error, 1e-30);
    }
}

// One change to the smallest file and the counts it must lead to. min_coe_abs_error is a lower
// limit in unscaled terms: -0.25 held in place of -1 is 0.75 off, and divided by CoeDiv = 2 that
// is 0.375.
struct perturbation {
    const char* what;
    std::function<void(coefficients_content&)> change;
    std::int64_t coe_not_rounding, pow_not_rounding, zeros_held, coe_beyond;
    double min_coe_abs_error;
    bool passes;
};

TEST(ExactCheck, CatchesAPerturbedFile) {
    // One variable of order 2: the bound on Coe(i, j) is 100 u x 3 x (row sum) x
    // (column maximum), about 1.85e-30 for the entries below (u = 2^-106).
    const perturbation cases[] = {
        {"an entry off by 0.75", [](coefficients_content& c) { coe_at(c, 2, 1) = Q(-0.25); }, 1, 0, 0, 1, 0.375, false},
        {"an entry off by a hair beyond the bound", [](coefficients_content& c) { coe_at(c, 2, 1) = quad{-1.0, 1e-25}; },
         0, 0, 0, 1, 4e-26, false},
        {"an entry off by a hair within the bound", [](coefficients_content& c) { coe_at(c, 2, 1) = quad{-1.0, 1e-30}; },
         0, 0, 0, 0, 4e-31, true},
        {"a zero held as a tiny nonzero", [](coefficients_content& c) { coe_at(c, 1, 1) = quad{1e-30, 0.0}; }, 0, 0, 1,
         0, 4e-31, true},
        {"a zero held as 1.3e5", [](coefficients_content& c) { coe_at(c, 1, 1) = Q(1.3e5); }, 1, 0, 1, 1, 6e4, false},
        {"a wrong dividing factor", [](coefficients_content& c) { c.head.CoeDiv = Q(3); }, 6, 0, 0, 6, 0.1, false},
        {"a powers entry off by one", [](coefficients_content& c) { pow_at(c, 3, 3) = Q(2); }, 0, 1, 0, 0, 0, false},
    };
    // The counts are independent of each other. An entry off by 1e-25 still rounds to -1 yet lies
    // beyond the bound. The wrong dividing factor spoils 6 entries and not 9, because the three
    // zeros stay zero under any factor.
    for (const perturbation& p : cases) {
        SCOPED_TRACE(p.what);
        coefficients_content c = one_variable_order_2();
        p.change(c);
        const check_report r = check_bytes(coefficients_bytes(c));
        EXPECT_EQ(r.coe.not_rounding, p.coe_not_rounding);
        EXPECT_EQ(r.pow.not_rounding, p.pow_not_rounding);
        // A zero held as 1e-30 is counted here but passes, since it lies within the bound.
        EXPECT_EQ(r.coe.zero_held_nonzero, p.zeros_held);
        EXPECT_EQ(r.coe.beyond_bound, p.coe_beyond);
        EXPECT_GE(r.coe.max_abs_error, p.min_coe_abs_error);
        // The verdict is taken from the two matrices alone, so that a head value no longer
        // matching the changed entry has no say in it.
        EXPECT_EQ(r.coe.passed() && r.pow.passed(), p.passes);
    }
}

TEST(ExactCheck, MeasuresAHairOnAnUnscaledGoldenFile) {
    const std::string path = tavrick::testing::golden_dir() + "/one_variable_order_10_unscaled/PCoesU1a.bin";
    std::string bytes = tavrick::testing::read_file(path);
    const coefficients_view f = coefficients_view::parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Read before the bytes are changed, because f looks at the same string that is altered below.
    const quad c = f.coe_scaled(5, 3);
    // The low part of Coe(5,3) moved by 2 10^-20 of the value: far more than
    // the conditioning of order 10 (about 6e4) lets an inverse be off.
    const std::size_t at = f.layout().coe_offset + 16 * ((5 - 1) + 11 * (3 - 1)) + 8;
    // Entry (5,3) of the 11 terms is element 4 + 11 * 2 = 26, at 416 bytes after coe_offset; the
    // further 8 skip its high part.
    std::string lo;
    // A shift of 2e-20 is too small for the high part of a double pair to show, so it is put into
    // the low part.
    tavrick::testing::append_double(lo, c.lo + c.hi * 2e-20);
    bytes.replace(at, 8, lo);
    const check_report r = check_bytes(bytes);
    EXPECT_NEAR(r.coe.max_rel_error, 2e-20, 1e-22);
    EXPECT_EQ(r.coe.rel_at.row, 5);
    EXPECT_EQ(r.coe.rel_at.col, 3);
    // An error of 2e-20 is 10 to the power -19.7, which counts as 19 whole digits.
    EXPECT_EQ(r.coe.correct_digits(), 19);
    EXPECT_EQ(r.coe.beyond_bound, 1);
    EXPECT_FALSE(r.passed());
}

TEST(ExactCheck, ConditionNumberIsTheProductOfTheOneVariableOnes) {
    // Order 2 on -1, 0, 1: ||V|| = 3 (the rows of x = +-1) and ||V^-1|| = 2
    // (the row of x^2: 1/2, 1, 1/2), so kappa = 6; the two variables multiply.
    const coefficients_file two_four(tavrick::testing::golden_dir() + "/two_variables_orders_2_4/PCoesE224.bin");
    const check_report r = check_exact(two_four.view());
    // Asserted because the next lines index both elements.
    ASSERT_EQ(r.kappa_per_variable.size(), 2u);
    EXPECT_DOUBLE_EQ(r.kappa_per_variable[0], 6.0);
    EXPECT_DOUBLE_EQ(r.kappa * 1.0, r.kappa_per_variable[0] * r.kappa_per_variable[1]);
    EXPECT_TRUE(r.passed());
}

TEST(ExactCheck, RefusesARepeatedTerm) {
    coefficients_content c = one_variable_order_2();
    // Terms 2 and 3 share the power 1, which gives the powers matrix two equal columns and leaves
    // it without an inverse.
    c.nVnC = {0, 1, 1};
    try {
        check_bytes(coefficients_bytes(c));
        // Reached only if no exception came, so a silent acceptance fails the test.
        ADD_FAILURE() << "accepted";
    } catch (const coefficients_file_error& e) {
        EXPECT_NE(std::string(e.what()).find("lists the powers of term 3 again (first at term 2)"), std::string::npos)
            << e.what();
    }
}

TEST(ExactCheck, CommandReportsAndFailsOnAWrongInteger) {
    tavrick::testing::temp_folder dir;
    coefficients_content c = one_variable_order_2();
    // The exact scaled value is -1, and -0.25 rounds to 0. The message looked for below gives both
    // as scaled values, not divided by CoeDiv.
    coe_at(c, 2, 1) = Q(-0.25);
    tavrick::testing::write_file(dir.file("bad.bin"), coefficients_bytes(c));
    tavrick::testing::write_file(dir.file("good.bin"), coefficients_bytes(one_variable_order_2()));
    tavrick::testing::run_options o;
    o.args = {"--check", "bad.bin"};
    const auto bad = tavrick::testing::run_program(BRENLOW_EXE, dir.path(), o);
    EXPECT_EQ(bad.exit_status, exit_check_failed);
    EXPECT_NE(bad.out.find("1 scaled values do not round to the exact integer, first at (2,1): file -0.25, exact -1\n"),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("check FAILED"), std::string::npos);
    o.args = {"--check", "good.bin"};
    const auto good = tavrick::testing::run_program(BRENLOW_EXE, dir.path(), o);
    EXPECT_EQ(good.exit_status, 0);
    // These words are kept for a file without error; the good file serves to show that the failure
    // above comes from the one changed entry.
    EXPECT_NE(good.out.find("  every entry exact\n  Coe is exact\n"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("check passed"), std::string::npos);
}

}  // namespace
}  // namespace tavrick::brenlow
