#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "export/analysis/export_analysis.hpp"
#include "export/export_prep.hpp"
#include "quad/number/quad.hpp"
#include "run/state/run_state.hpp"
#include "support/files.hpp"
#include "support/golden_binary.hpp"
#include "run/unit_capture.hpp"

namespace tavrick {
namespace {

using testing::unit_capture;

// The captured monitor as lines; every line end must be CR LF.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    EXPECT_TRUE(testing::split_crlf_lines(text, lines)) << "a line end is not CR LF";
    return lines;
}

struct analysis {
    quad AMIN, AMAX, AMAXSCALED;
    std::int32_t IADIGITS = -99, IADECIPL = -99;
    std::vector<std::string> lines;
};

analysis analyse(const std::vector<quad>& matrix, std::int64_t n, quad div) {
    unit_capture monitor(unit_monitor);
    analysis a;
    MATRIXEXPORTPREP(n, matrix.data(), div, a.AMIN, a.AMAX, a.AMAXSCALED, a.IADIGITS, a.IADECIPL,
                     unit_monitor);
    a.lines = lines_of(monitor.text());
    return a;
}

quad q(double v) { return quad{v, 0.0}; }

void expect_same_quad(quad actual, quad expected, const char* what) {
    EXPECT_EQ(actual.hi, expected.hi) << what;
    EXPECT_EQ(actual.lo, expected.lo) << what;
}

// The lines of the decimal-places step: between the nine lines of the
// factor and the extremes (plus the heading) and the five closing lines.
std::vector<std::string> decimal_place_lines(const std::vector<std::string>& lines) {
    if (lines.size() < 15) return {"(report too short)"};
    return {lines.begin() + 10, lines.end() - 5};
}

const std::string unscaled_guess_lines[3] = {
    "Unscaled matrix coefficients are needed.",
    "  0 decimal place results were also requested.",
    "  Your .ini file input #8 can override this guess:",
};

struct prep_case {
    const char* name;
    std::int32_t iPolyClass;
    std::int32_t IDECPLACES;
    std::int64_t n;
    std::vector<quad> matrix;  // column by column
    quad div;
    quad AMIN, AMAX, AMAXSCALED;
    std::int32_t IADIGITS, IADECIPL;
    std::vector<std::string> step7;
};
void PrintTo(const prep_case& c, std::ostream* os) { *os << c.name; }

class ExportPrepCases : public ::testing::TestWithParam<prep_case> {
protected:
    void SetUp() override { state = TAVRICKDEF{}; }
    void TearDown() override { state = TAVRICKDEF{}; }
};

TEST_P(ExportPrepCases, FindsExtremesDigitsAndDecimalPlaces) {
    const prep_case& c = GetParam();
    state.iPolyClass = c.iPolyClass;
    state.IDECPLACES = c.IDECPLACES;
    const analysis a = analyse(c.matrix, c.n, c.div);
    expect_same_quad(a.AMIN, c.AMIN, "AMIN");
    expect_same_quad(a.AMAX, c.AMAX, "AMAX");
    expect_same_quad(a.AMAXSCALED, c.AMAXSCALED, "AMAXSCALED");
    EXPECT_EQ(a.IADIGITS, c.IADIGITS);
    EXPECT_EQ(a.IADECIPL, c.IADECIPL);
    EXPECT_EQ(decimal_place_lines(a.lines), c.step7);
}

// The analysis alone takes the class and the decimal places as arguments and
// gives the same bits without the run state or a report.
TEST_P(ExportPrepCases, AnalysisWithoutTheRunState) {
    const prep_case& c = GetParam();
    state.iPolyClass = 3 - c.iPolyClass;  // the other class: must not matter
    state.IDECPLACES = c.IDECPLACES + 5;
    unit_capture monitor(unit_monitor);
    const export_analysis a = analyse_for_export(c.n, c.matrix.data(), c.div, c.iPolyClass, c.IDECPLACES);
    EXPECT_EQ(monitor.text(), "");
    expect_same_quad(a.AMIN, c.AMIN, "AMIN");
    expect_same_quad(a.AMAX, c.AMAX, "AMAX");
    expect_same_quad(a.AMAXSCALED, c.AMAXSCALED, "AMAXSCALED");
    EXPECT_EQ(a.IADIGITS, c.IADIGITS);
    EXPECT_EQ(a.IADECIPL, c.IADECIPL);
    EXPECT_EQ(a.decimal_places_guessed, c.step7.size() > 1);
}

const quad one_twentieth = quad_div(quad_one, q(20.0));
const quad one_hundredth = quad_div(quad_one, q(100.0));

INSTANTIATE_TEST_SUITE_P(
    Matrices, ExportPrepCases,
    ::testing::Values(
        // One variable of order 2, exact: Pow rows (1,-1,1), (1,0,0), (1,1,1).
        prep_case{"order2_pow_exact", 1, 0, 3,
                  {q(1), q(1), q(1), q(-1), q(0), q(1), q(1), q(0), q(1)},
                  q(1), q(1), q(1), q(1), 3, 0, {}},
        // Coe rows (0,1,0), (-1/2,0,1/2), (1/2,-1,1/2) with factor 2.
        prep_case{"order2_coe_exact", 1, 0, 3,
                  {q(0), q(-0.5), q(0.5), q(1), q(0), q(-1), q(0), q(0.5), q(0.5)},
                  q(2), q(0.5), q(1), q(2), 3, 0, {}},
        // Nonzero magnitudes all 1 or more: AMIN stays 1, three places.
        prep_case{"unscaled_all_at_least_one", 2, 0, 2,
                  {q(1), q(-3), q(0), q(2)},
                  q(1), q(1), q(3), q(3), 3, 3,
                  {unscaled_guess_lines[0], unscaled_guess_lines[1], unscaled_guess_lines[2],
                   "                  3, :decimal places used"}},
        // Requested decimal places override the guess, with no more lines.
        prep_case{"unscaled_places_requested", 2, 7, 2,
                  {q(0.25), q(-3), q(0), q(2)},
                  q(1), q(0.25), q(3), q(3), 3, 7,
                  {unscaled_guess_lines[0]}},
        // An element of exactly the quad 1e-20 counts; the binary64 1e-20
        // alone lies just below it and does not, nor does anything smaller.
        prep_case{"threshold_counts", 1, 0, 2,
                  {q(1.0e-20), quad_1e_minus_20, q(1.0e-30), q(0.5)},
                  q(1), quad_1e_minus_20, q(0.5), q(0.5), 3, 0, {}},
        prep_case{"below_threshold_ignored", 1, 0, 2,
                  {q(1.0e-20), q(0), q(-1.0e-25), q(-0.5)},
                  q(1), q(0.5), q(0.5), q(0.5), 3, 0, {}},
        // A scaled maximum below 1: log10(0.5) = -0.30 truncates to 0, but
        // log10(0.05) = -1.30 to -1, one digit fewer.
        prep_case{"scaled_max_below_one", 1, 0, 2,
                  {one_hundredth, one_twentieth, q(0), quad_neg(one_hundredth)},
                  q(1), one_hundredth, one_twentieth, one_twentieth, 2, 0, {}},
        // The largest magnitude may be negative; the factor scales it.
        prep_case{"negative_largest_scaled", 1, 0, 2,
                  {q(2), q(-7), q(0.75), q(0)},
                  q(3), q(0.75), q(7), q(21), 4, 0, {}}),
    [](const ::testing::TestParamInfo<prep_case>& info) { return std::string(info.param.name); });

TEST(ExportPrep, ReportsEveryLineOfTheOrderTwoCoefficients) {
    state = TAVRICKDEF{};
    state.iPolyClass = 1;
    const std::vector<quad> coe{q(0), q(-0.5), q(0.5), q(1), q(0), q(-1), q(0), q(0.5), q(0.5)};
    const analysis a = analyse(coe, 3, q(2));
    const std::string pad18(18, ' ');
    const std::string pad31(31, ' ');
    const std::vector<std::string> expected{
        "!--- MatrixExportPrep():",
        pad18 + "0.200000000000000000000000000000E+01, Division factor",
        pad18 + "2.000000000000000000000000000000,",
        "",
        pad18 + "0.100000000000000000000000000000E+01, matrix MaxAbs",
        pad18 + "1.000000000000000000000000000000,",
        "",
        pad18 + "0.500000000000000000000000000000E+00, matrix MinAbs",
        pad18 + "0.500000000000000000000000000000,",
        "",
        pad31 + "2.000, :Matrix - biggest integer- decimal",
        pad31 + "2.000, :storage space needed- i*1,i*2,i*4,i*8",
        "21098765432109876543210987654321, :digits index",
        "  3         2         1",
        pad18 + "3, : digits recommended w/`.`",
    };
    EXPECT_EQ(a.lines, expected);
    state = TAVRICKDEF{};
}

TEST(ExportPrep, UnitFiveOrLessReportsNothingButStillAnalyses) {
    state = TAVRICKDEF{};
    unit_capture monitor(unit_monitor);
    const std::vector<quad> m{q(4), q(-0.5), q(0.5), q(1)};
    quad AMIN, AMAX, AMAXSCALED;
    std::int32_t IADIGITS = 0, IADECIPL = 0;
    MATRIXEXPORTPREP(2, m.data(), q(1), AMIN, AMAX, AMAXSCALED, IADIGITS, IADECIPL, 5);
    EXPECT_EQ(monitor.text(), "");
    EXPECT_EQ(AMIN.hi, 0.5);
    EXPECT_EQ(AMAX.hi, 4.0);
    EXPECT_EQ(IADIGITS, 3);
    EXPECT_EQ(IADECIPL, 3);
    state = TAVRICKDEF{};
}

// A matrix of more than one part is scanned part by part on every thread; the
// extremes must be those of one pass in storage order, the first of equal
// magnitudes (here differing in the sign of a zero low part) included.
TEST(ExportPrep, ExtremesOfALargeMatrixAreThoseOfOnePass) {
    const std::int64_t n = 400;  // 160,000 elements: three parts
    const auto one_pass = [](const std::vector<quad>& m) {
        quad AMAX = quad_zero, AMIN = quad_one;
        for (const quad& x : m) {
            const quad AUSE = quad_abs(x);
            if (quad_gt(AUSE, AMAX)) AMAX = AUSE;
            if (quad_ge(AUSE, quad_1e_minus_20) && quad_lt(AUSE, AMIN)) AMIN = AUSE;
        }
        return std::pair{AMAX, AMIN};
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    struct layout {
        const char* name;
        std::int64_t small_from;  // elements before this are below the floor (or zero)
        double scale;
    };
    for (const layout& l : {layout{"mixed", 0, 1.0}, layout{"first parts below the floor", 100000, 0.1},
                            layout{"all above one", 0, 1e6}}) {
        SCOPED_TRACE(l.name);
        std::vector<quad> m(static_cast<std::size_t>(n * n));
        for (std::int64_t k = 0; k < n * n; ++k) {
            const double v = uniform(random);
            m[static_cast<std::size_t>(k)] =
                k < l.small_from ? q(k % 3 == 0 ? 0.0 : v * 1e-25) : quad{l.scale * (2.0 + v), v * 1e-17 * l.scale};
        }
        // Equal magnitudes with different bits, the later one in another part.
        m[70000] = quad{l.scale * 4.0, 0.0};
        m[150000] = quad{l.scale * 4.0, -0.0};
        m[80000] = quad{l.scale * 0.5, -0.0};
        m[140000] = quad{l.scale * 0.5, 0.0};
        const auto [AMAX, AMIN] = one_pass(m);
        const export_analysis a = analyse_for_export(n, m.data(), q(1), 1, 0);
        expect_same_quad(a.AMAX, AMAX, "AMAX");
        expect_same_quad(a.AMIN, AMIN, "AMIN");
        EXPECT_EQ(std::signbit(a.AMAX.lo), std::signbit(AMAX.lo)) << "AMAX: not the first of equal magnitudes";
        EXPECT_EQ(std::signbit(a.AMIN.lo), std::signbit(AMIN.lo)) << "AMIN: not the first of equal magnitudes";
    }
}

// The n-th analysis block of a reference report, from its heading to the
// digits line.
std::vector<std::string> golden_prep_block(const std::string& run, int which) {
    std::vector<std::string> lines;
    EXPECT_TRUE(testing::split_crlf_lines(
        testing::read_file(testing::golden_dir() + "/" + run + "/PCoes.txt"), lines));
    std::vector<std::string> block;
    int seen = -1;
    for (const std::string& line : lines) {
        if (line == "!--- MatrixExportPrep():") ++seen;
        if (seen == which) {
            block.push_back(line);
            if (line.find(": digits recommended") != std::string::npos) break;
        }
    }
    return block;
}

struct golden_prep_case {
    const char* run;
    const char* binary;
};
void PrintTo(const golden_prep_case& c, std::ostream* os) { *os << c.run; }

class ExportPrepGolden : public ::testing::TestWithParam<golden_prep_case> {
protected:
    void TearDown() override { state = TAVRICKDEF{}; }
};

// Runs both analyses on the matrices of a reference run and compares every
// line with its report. The stored matrices are divided back by their factors;
// factors that are powers of two (and 1 in an unscaled run) undo exactly.
TEST_P(ExportPrepGolden, ReportMatchesReferenceRun) {
    const golden_prep_case& c = GetParam();
    testing::load_golden_binary(testing::golden_binary_path(c.run, c.binary), state);
    const std::int64_t n = state.nCT;
    const quad pow_div = state.PowDiv, coe_div = state.CoeDiv;
    struct target {
        aligned_array<quad>* matrix;
        quad div, max_scaled;
        std::int32_t digits, deci_pl;
    };
    const target targets[2] = {
        {&state.Pow, pow_div, state.PowMaxScaled, state.iPowDigits, state.iPowDeciPl},
        {&state.Coe, coe_div, state.CoeMaxScaled, state.iCoeDigits, state.iCoeDeciPl},
    };
    for (int which = 0; which < 2; ++which) {
        const target& t = targets[which];
        if (!testing::is_power_of_two(t.div)) continue;
        SCOPED_TRACE(which == 0 ? "Pow" : "Coe");
        testing::divide_matrix(*t.matrix, t.div);
        std::vector<quad> matrix(t.matrix->begin(), t.matrix->end());
        const analysis a = analyse(matrix, n, t.div);
        EXPECT_EQ(a.lines, golden_prep_block(c.run, which));
        expect_same_quad(a.AMAXSCALED, t.max_scaled, "AMAXSCALED");
        EXPECT_EQ(a.IADIGITS, t.digits);
        EXPECT_EQ(a.IADECIPL, t.deci_pl);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ReferenceRuns, ExportPrepGolden,
    ::testing::Values(golden_prep_case{"one_variable_order_10_unscaled", "PCoesU1a.bin"},
                      golden_prep_case{"first_line_empty", "PCoesE42200.bin"},
                      golden_prep_case{"two_variables_orders_2_4", "PCoesE224.bin"},
                      golden_prep_case{"three_variables_orders_2_4_2", "PCoesE3242.bin"}),
    [](const ::testing::TestParamInfo<golden_prep_case>& info) {
        return std::string(info.param.run);
    });

// One variable of order 10, unscaled: the smallest magnitudes 0.2^10 in Pow
// and 1/252 in Coe set 9 and 5 decimal places; the largest coefficient
// 859375/576 needs 6 digits.
TEST(ExportPrep, OrderTenUnscaledFigures) {
    testing::load_golden_binary(
        testing::golden_binary_path("one_variable_order_10_unscaled", "PCoesU1a.bin"), state);
    state.IDECPLACES = 0;
    std::vector<quad> pow(state.Pow.begin(), state.Pow.end());
    std::vector<quad> coe(state.Coe.begin(), state.Coe.end());

    const analysis p = analyse(pow, state.nCT, quad_one);
    EXPECT_NEAR(p.AMIN.hi, 1.024e-7, 1e-22);
    EXPECT_EQ(p.AMAX.hi, 1.0);
    EXPECT_EQ(p.IADIGITS, 3);
    EXPECT_EQ(p.IADECIPL, 9);

    const analysis c = analyse(coe, state.nCT, quad_one);
    const quad inverse_252 = quad_div(quad_one, q(252));
    EXPECT_LT(std::abs(quad_sub(c.AMIN, inverse_252).hi), 1e-30);
    const quad largest = quad_div(q(859375), q(576));
    EXPECT_LT(std::abs(quad_sub(c.AMAX, largest).hi), 1e-26);
    expect_same_quad(c.AMAXSCALED, c.AMAX, "AMAXSCALED");
    EXPECT_EQ(c.IADIGITS, 6);
    EXPECT_EQ(c.IADECIPL, 5);
    ASSERT_EQ(decimal_place_lines(c.lines).size(), 4u);
    EXPECT_EQ(decimal_place_lines(c.lines)[3], "                  5, :decimal places used");
    state = TAVRICKDEF{};
}

}  // namespace
}  // namespace tavrick

namespace tavrick {
namespace {

// The extremes against the comparisons written out element by element, on
// matrices where most elements lie between them and a few do not: low parts
// of either sign, low parts too large for their high parts, values at the
// threshold, infinities and NaN.
TEST(ExportPrep, ExtremesMatchTheElementByElementComparisons) {
    std::mt19937_64 g(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 12; ++trial) {
        const std::int64_t n = 40 + trial;
        std::vector<quad> m(static_cast<std::size_t>(n * n));
        for (quad& x : m) {
            const double hi = std::ldexp(u(g), static_cast<int>(g() % 120) - 80);
            x = quad_div(quad{hi, 0.0}, quad{3.0 + u(g), 0.0});
            switch (g() % 40) {
                case 0: x = quad{x.hi, x.hi * 1e-3}; break;  // not normalised
                case 1: x = quad_1e_minus_20; break;
                case 2: x = quad{1.0e-20, 0.0}; break;
                case 3: x = quad{-0.0, 0.0}; break;
                case 4: if (trial % 3 == 0) x = quad{INFINITY, 0.0}; break;
                case 5: if (trial % 4 == 1) x = quad{NAN, 0.0}; break;
                default: break;
            }
        }
        quad AMAX = quad_zero, AMIN = quad_one;
        for (const quad& x : m) {
            const quad AUSE = quad_abs(x);
            if (quad_gt(AUSE, AMAX)) AMAX = AUSE;
            if (quad_ge(AUSE, quad_1e_minus_20) && quad_lt(AUSE, AMIN)) AMIN = AUSE;
        }
        const analysis a = analyse(m, n, quad_one);
        expect_same_quad(a.AMAX, AMAX, "AMAX");
        expect_same_quad(a.AMIN, AMIN, "AMIN");
        EXPECT_EQ(std::signbit(a.AMAX.lo), std::signbit(AMAX.lo)) << "AMAX: not the first of equal magnitudes";
        EXPECT_EQ(std::signbit(a.AMIN.lo), std::signbit(AMIN.lo)) << "AMIN: not the first of equal magnitudes";
    }
}

}  // namespace
}  // namespace tavrick
