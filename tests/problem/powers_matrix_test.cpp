/*
 * Runs the generator twice on one variable of order 2, three terms, with sizes, arrays and presets
 * set by hand in the shared global state, then checks the captured monitor text and the tables
 * left in that state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "problem/powers_matrix.hpp"
#include "run/state/run_state.hpp"
#include "support/files.hpp"
#include "../run/unit_capture.hpp"

namespace tavrick {
namespace {

TEST(PowersMatrixGen, TwoReportLinesThenTheBarOnTheMonitorAndTheTablesInTheState) {
    state = TAVRICKDEF{};
    state.nVT = 1;
    state.nOrd[1] = 2;
    state.nOrdMax = 2;
    state.nCT = 3;
    ASSERT_TRUE(state.X.allocate(3));
    ASSERT_TRUE(state.XRC.allocate(2));
    ASSERT_TRUE(state.nVnC.allocate(3));
    ASSERT_TRUE(state.Pow.allocate(9));
    for (quad& x : state.X) x = quad_zero;
    // Entries are multiplied into, so a preset of zero would leave every product zero.
    for (quad& p : state.Pow) p = quad_one;
    std::string text;
    {
        testing::unit_capture monitor(6);
        POWERSMATRIXGEN(0);  // report unit 0 writes no line; the bar still shows
        POWERSMATRIXGEN(6);
        text = monitor.text();
    }
    std::vector<std::string> lines;
    ASSERT_TRUE(testing::split_crlf_lines(text, lines));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(79, '*'));
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "Subroutine PowersMatrixGen():");
    EXPECT_EQ(lines[3], std::string(79, '*'));
    // Called twice without a fresh preset: every entry multiplied in twice,
    // Pow(1,2) = (-1)*(-1).
    EXPECT_EQ(state.Pow[3].hi, 1.0);
    // X[0] is the first sample value, (2 * 0 - 2) / 2 = -1.
    EXPECT_EQ(state.X[0].hi, -1.0);
}

}  // namespace
}  // namespace tavrick
