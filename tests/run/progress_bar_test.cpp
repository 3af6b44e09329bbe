/*
 * Checks a progress bar of 79 stars that is drawn piece by piece over many calls. BEAMER takes the
 * step, the number of steps and the unit, and keeps the count of stars already drawn between
 * calls. A bar therefore has to begin with step 0, which restarts the count, and the tests that
 * compare stars all do so.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/utilities/progress_bar.hpp"
#include "unit_capture.hpp"

namespace tavrick {
namespace {

using testing::unit_capture;

TEST(Beamer, NineSteps) {
    unit_capture monitor(unit_monitor);
    // Step n brings the total to 78 * n / 9 rounded down: step 1 gives 8.67, so 8, and step 4
    // gives 34.67, so 34.
    const std::vector<std::size_t> after = {0, 8, 17, 26, 34, 43, 52, 60, 69};
    for (std::int64_t n = 0; n <= 8; ++n) {
        BEAMER(n, 9, 6);
        EXPECT_EQ(monitor.text(), std::string(after[static_cast<std::size_t>(n)], '*')) << n;
    }
    // The last step brings the total to 78 and adds the closing star and the line end.
    BEAMER(9, 9, 6);
    EXPECT_EQ(monitor.text(), std::string(79, '*') + "\r\n");
}

TEST(Beamer, OneStepAndSlowStart) {
    {
        unit_capture monitor(unit_monitor);
        BEAMER(0, 1, 6);
        BEAMER(1, 1, 6);
        EXPECT_EQ(monitor.text(), std::string(79, '*') + "\r\n");
    }
    unit_capture monitor(unit_monitor);
    BEAMER(0, 200, 6);
    BEAMER(1, 200, 6);
    BEAMER(2, 200, 6);
    EXPECT_EQ(monitor.text(), "");
    // With 200 steps, step 2 gives 156 / 200 = 0 stars and step 3 gives 234 / 200 = 1.
    BEAMER(3, 200, 6);
    EXPECT_EQ(monitor.text(), "*");
    for (std::int64_t n = 4; n <= 200; ++n) BEAMER(n, 200, 6);
    EXPECT_EQ(monitor.text(), std::string(79, '*') + "\r\n");
}

TEST(Beamer, RepeatedLastCallAndCallsPastTheEnd) {
    unit_capture monitor(unit_monitor);
    BEAMER(0, 2, 6);
    BEAMER(1, 2, 6);
    BEAMER(2, 2, 6);
    // No stars are due here, but reaching the last step again still writes the closing star and
    // line end.
    BEAMER(2, 2, 6);
    EXPECT_EQ(monitor.text(), std::string(79, '*') + "\r\n*\r\n");
    BEAMER(4, 2, 6);  // 156 due, 78 counted: 78 more stars, then the final one
    EXPECT_EQ(monitor.text(), std::string(79, '*') + "\r\n*\r\n" + std::string(79, '*') + "\r\n");
}

TEST(Beamer, EarlyStopLeavesTheLineOpen) {
    unit_capture monitor(unit_monitor);
    BEAMER(0, 3, 6);
    BEAMER(1, 3, 6);
    unit_write(unit_monitor, "('stopped')");
    EXPECT_EQ(monitor.text(), std::string(26, '*') + "stopped\r\n");
}

TEST(Beamer, QuietUnitWritesNothingAndKeepsTheCount) {
    unit_capture monitor(unit_monitor);
    BEAMER(0, 9, 6);
    BEAMER(1, 9, 6);
    BEAMER(2, 9, 0);
    // This step 0 must not restart the count either: the last call below adds 9 stars to the 8
    // drawn, not 17.
    BEAMER(0, 0, 0);  // no halt on a quiet unit
    BEAMER(1, 9, 5);
    EXPECT_EQ(monitor.text(), std::string(8, '*'));
    BEAMER(2, 9, 6);
    EXPECT_EQ(monitor.text(), std::string(17, '*'));
}

TEST(Beamer, LargeCountsDoNotOverflow) {
    unit_capture monitor(unit_monitor);
    // Neither this count nor the product 78 * 1500000000 fits in 32 bits.
    const std::int64_t nmax = 3000000000LL;
    BEAMER(0, nmax, 6);
    BEAMER(nmax / 2, nmax, 6);
    EXPECT_EQ(monitor.text(), std::string(39, '*'));
    BEAMER(nmax, nmax, 6);
    EXPECT_EQ(monitor.text(), std::string(79, '*') + "\r\n");
}

TEST(BeamerDeath, NoPassesHalts) {
    EXPECT_EXIT(BEAMER(0, 0, 6), ::testing::ExitedWithCode(0), "^BeamerL: Nmax < 1\n$");
    EXPECT_EXIT(BEAMER(1, -5, 6), ::testing::ExitedWithCode(0), "^BeamerL: Nmax < 1\n$");
}

}  // namespace
}  // namespace tavrick
