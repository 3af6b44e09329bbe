// The report lines of COMPUTECOE, as the monitor shows them without the
// progress bars.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <string>
#include <vector>

#include "problem/tables/powers_tables.hpp"
#include "quad/coefficients.hpp"
#include "run/state/run_state.hpp"
#include "support/files.hpp"
#include "../run/unit_capture.hpp"

namespace tavrick {
namespace {

quad q(double v) { return quad{v, 0.0}; }

// Runs COMPUTECOE on Pow (column by column) with the report on the monitor;
// returns the report lines, bar lines left out.
std::vector<std::string> run_computecoe(std::int64_t n, const std::vector<quad>& pow) {
    // COMPUTECOE takes its size and matrix from the shared state, so the state starts fresh here
    // and nothing of an earlier case is left in it.
    state = TAVRICKDEF{};
    state.nCT = n;
    state.UP = 6;
    EXPECT_TRUE(state.Pow.allocate(static_cast<std::uint64_t>(n * n)));
    EXPECT_TRUE(state.Coe.allocate(static_cast<std::uint64_t>(n * n)));
    EXPECT_TRUE(state.Vused.allocate(static_cast<std::uint64_t>(n)));
    std::copy(pow.begin(), pow.end(), state.Pow.begin());
    std::string text;
    {
        testing::unit_capture monitor(6);
        COMPUTECOE(6);
        text = monitor.text();
    }
    std::vector<std::string> lines, report;
    EXPECT_TRUE(testing::split_crlf_lines(text, lines));
    // A line is dropped only if it has a star and nothing but stars and blanks. Empty lines stay,
    // and so does the accuracy line, whose r*16 contains a star.
    for (const std::string& l : lines)
        if (l.find('*') == std::string::npos || l.find_first_not_of(" *") != std::string::npos)
            report.push_back(l);
    return report;
}

// Builds the powers matrix for the given orders and hands the term count back in n: {2, 4} sets n
// to 3 * 5 = 15 and returns 225 entries, column by column.
std::vector<quad> grid_pow(const std::vector<std::int32_t>& orders, std::int64_t& n) {
    const std::int32_t nVT = static_cast<std::int32_t>(orders.size());
    std::vector<std::int32_t> nOrd{0};
    std::int32_t nOrdMax = 0;
    n = 1;
    for (std::int32_t m : orders) {
        nOrd.push_back(m);
        nOrdMax = std::max(nOrdMax, m);
        n *= m + 1;
    }
    std::vector<quad> X(static_cast<std::size_t>((nOrdMax + 1) * nVT), quad_zero);
    std::vector<std::int32_t> XRC(2 * nVT), nVnC(static_cast<std::size_t>(nVT * n));
    std::vector<quad> pow(static_cast<std::size_t>(n * n), quad_one);
    build_powers_tables({nVT, nOrd.data(), nOrdMax, n, X.data(), XRC.data(), nVnC.data(), pow.data()});
    return pow;
}

const std::string accuracy_text = ", :AbsMax r*16 inversion error in [Coe*Pow-I]";

// The list of lines may stop short of the full report; only the lines listed are compared.
struct report_case {
    std::string name;
    std::int64_t n;
    std::vector<quad> pow;  // column by column
    std::vector<std::string> lines;  // the status line as its first 5 characters
};

TEST(ComputeCoe, ReportLinesOfSmallMatrices) {
    const std::string head = "Coe[,] = inverse(Pow[,]), inversion progress bar...";
    const std::string evaluating = "Evaluating the inversion accuracy...";
    const std::string blanks18(18, ' ');
    // With two equal rows the determinant of the whole matrix is 0; the line shows 2, what was
    // found for the one dimension that could be inverted, and the shortfall line counts the other.
    // The last case has 2 * -3 - 1 * 1 = -7 and shows 7.
    const std::vector<report_case> cases = {
        {"1x1", 1, {q(4)},
         {"", head, blanks18 + "0.400000000000000000000000000000E+01, :Determinant",
          blanks18 + "4.000000000000000000000000000000,", "!--- ", evaluating,
          "   0.000E+00" + accuracy_text}},
        {"identity", 2, {q(1), q(0), q(0), q(1)},
         {"", head, blanks18 + "0.100000000000000000000000000000E+01, :Determinant",
          blanks18 + "1.000000000000000000000000000000,", "!--- ", evaluating,
          "   0.000E+00" + accuracy_text}},
        {"two equal rows", 2, {q(1), q(1), q(2), q(2)},
         {"", head, blanks18 + "0.200000000000000000000000000000E+01, :Determinant",
          blanks18 + "2.000000000000000000000000000000,",
          "Pseudoinverse result. Missed      1 dimensions", "!--- ", evaluating,
          "   0.100E+01" + accuracy_text}},
        {"negative determinant shows its magnitude", 2, {q(2), q(1), q(1), q(-3)},
         {"", head, blanks18 + "0.700000000000000000000000000000E+01, :Determinant",
          blanks18 + "7.000000000000000000000000000000,", "!--- ", evaluating}},
    };
    for (const report_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got = run_computecoe(c.n, c.pow);
        ASSERT_GE(got.size(), c.lines.size());
        for (std::size_t k = 0; k < c.lines.size(); ++k) {
            if (c.lines[k] == "!--- ") {
                // The mark and 53 blanks make 57 fixed characters; the other 22 of the 79 hold the
                // stamp, so only their number is checked.
                EXPECT_EQ(got[k].substr(0, 57), "!---" + std::string(53, ' '));
                EXPECT_EQ(got[k].size(), 79u);
            } else {
                EXPECT_EQ(got[k], c.lines[k]) << "line " << k + 1;
            }
        }
    }
}

TEST(ComputeCoe, DeterminantAndAccuracyLinesMatchTheGoldenReports) {
    struct golden_case {
        std::string folder;
        std::vector<std::int32_t> orders;
    };
    // The orders must match those behind each golden report. A variable of order 0 multiplies the
    // term count by 1, so {2, 2, 0, 0} has 9 terms.
    const std::vector<golden_case> cases = {
        {"one_variable_order_6", {6}},
        {"one_variable_order_10_unscaled", {10}},
        {"two_variables_orders_2_4", {2, 4}},
        {"three_variables_orders_2_4_2", {2, 4, 2}},
        {"first_line_empty", {2, 2, 0, 0}},
    };
    for (const golden_case& c : cases) {
        SCOPED_TRACE(c.folder);
        std::vector<std::string> golden;
        ASSERT_TRUE(testing::split_crlf_lines(
            testing::read_file(testing::golden_dir() + "/" + c.folder + "/PCoes.txt"), golden));
        const auto start = std::find(golden.begin(), golden.end(),
                                     "Coe[,] = inverse(Pow[,]), inversion progress bar...");
        ASSERT_NE(start, golden.end());
        std::int64_t n = 0;
        const std::vector<quad> pow = grid_pow(c.orders, n);
        const std::vector<std::string> got = run_computecoe(n, pow);
        // One leading empty line and six from the heading on, which is why got[k + 1] pairs with
        // start + k; a rank shortfall would add an eighth.
        ASSERT_EQ(got.size(), 7u);
        for (int k = 0; k < 6; ++k) {
            if (k == 3) continue;  // the status line with its stamp
            EXPECT_EQ(got[k + 1], *(start + k)) << "line " << k + 2;
        }
    }
}

// |det| of the exact powers matrix: a Kronecker product of Vandermonde
// matrices, so the product of their determinants, each raised to the size of
// the rest of the grid.
mpq_class exact_determinant(const std::vector<std::int32_t>& orders) {
    std::int64_t n = 1;
    for (std::int32_t m : orders) n *= m + 1;
    mpq_class det = 1;
    for (std::int32_t m : orders) {
        mpq_class v = 1;
        // A Vandermonde determinant is the product of the differences x_j - x_i, here 2(j - i)/m.
        // Order 2 gives 1 * 2 * 1 = 2. Order 0 has no pair, so nothing is divided by 0 and v stays
        // 1.
        for (int i = 0; i <= m; ++i)
            for (int j = i + 1; j <= m; ++j) v *= mpq_class(2 * (j - i), m);
        // For orders {2, 4} the grid has 15 terms, so the order-2 determinant enters 15 / 3 = 5
        // times and the order-4 one 3 times.
        for (std::int64_t k = 0; k < n / (m + 1); ++k) det *= v;
    }
    return det;
}

TEST(ComputeCoe, DeterminantBelowTheBinary64RangeIsPrintedFromItsExtendedValue) {
    // Orders 12 and 12 (169 terms): |det| is about 1e-431, which a binary64
    // product turns into zero.
    const std::vector<std::int32_t> orders = {12, 12};
    std::int64_t n = 0;
    const std::vector<quad> pow = grid_pow(orders, n);
    const std::vector<std::string> got = run_computecoe(n, pow);
    ASSERT_EQ(got.size(), 7u);  // full rank: no shortfall line
    const std::string& det_line = got[2];
    // Blanks, leading "0.", digits, exponent and text add up to 18 + 2 + 30 + 4 + 14 = 68; the
    // substr offsets below rest on this layout.
    ASSERT_EQ(det_line.size(), 68u);
    EXPECT_EQ(det_line.substr(0, 20), std::string(18, ' ') + "0.");
    EXPECT_EQ(det_line.substr(54), ", :Determinant");
    // Thirty decimals cannot reach a value near 1e-431, so the fixed form is all zeros.
    EXPECT_EQ(got[3], std::string(18, ' ') + "0." + std::string(30, '0') + ",");

    // Exponent and 30 digits of the exact value, compared to about 1e-22
    // relative: the sample values of order 12 are quad roundings and the 169
    // pivots carry the rounding of the elimination.
    const mpq_class det = exact_determinant(orders);
    // Brings det to the printed form, 0.1 <= scaled < 1 with det = scaled * 10^e10. For 0.05 the
    // first loop ends at 5 with e10 = -2, the second at 0.5 with e10 = -1.
    long e10 = 0;
    mpq_class scaled = det;
    while (scaled < 1) {
        scaled *= 10;
        --e10;
    }
    while (scaled >= 1) {
        scaled /= 10;
        ++e10;
    }
    // Adding one half before the floor division rounds the 30 digits to nearest.
    const mpq_class rounded = scaled * mpq_class(mpz_class("1000000000000000000000000000000")) + mpq_class(1, 2);
    mpz_class want_digits;
    mpz_fdiv_q(want_digits.get_mpz_t(), rounded.get_num_mpz_t(), rounded.get_den_mpz_t());
    const mpz_class got_digits(det_line.substr(20, 30));
    const std::string exponent = det_line.substr(50, 4);
    // A three-digit exponent takes the place of the E, so the field stays four characters wide:
    // E-12, but -430.
    EXPECT_EQ(exponent, (e10 < -99 ? "-" : "E-") + std::to_string(-e10));
    mpz_class diff = got_digits - want_digits;
    if (diff < 0) diff = -diff;
    // The digits form a number of at least 1e29, so a difference below 1e8 is less than 1e-21 of
    // it.
    EXPECT_TRUE(diff < 100000000) << det_line << " against " << want_digits.get_str();
}

}  // namespace
}  // namespace tavrick
