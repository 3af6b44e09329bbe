/*
 * Checks the time stamps of a run, the time between two of them, and the lines that report both. A
 * 22-character stamp holds year, month, day, hour with minute, second and millisecond; ELAPSEDTIME
 * turns two of them into a text with the same columns and a quad of minutes, and TIMESTAMP prints
 * a label beside either kind of text. The unit number passed last decides whether a line is
 * written, so tests that look at output first enter a temporary folder, where the monitor text is
 * collected.
 */
#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "run/utilities/clock.hpp"
#include "run/report/record_format.hpp"
#include "support/in_folder.hpp"

namespace tavrick {
namespace {

using testing::in_temp_folder;

struct elapsed_case {
    const char* what;
    const char* start;
    const char* end;
    const char* telapsed;
    double minutes;  // the high part of MINUTES
};

TEST(ElapsedTime, MonthRelativeMillisecondsWithWrapAround) {
    // The difference is taken between 32-bit millisecond counts within the month. Day 31 at 23:00
    // is 2761200000 ms, which wraps to -1533767296; day 1 at 01:00 is 90000000. The difference,
    // 1623767296 ms, reads as 18 days 19:02:47.296. From day 20 at 23:00, 1810800000 ms, nothing
    // wraps, the difference is negative and the result is zero.
    const elapsed_case cases[] = {
        {"minutes", "2024.03.15.1430.25.123", "2024.03.15.1433.50.623", "        00.0003.25.500",
         3.425},
        {"across a day", "2024.03.15.2350.00.000", "2024.03.16.0110.00.000",
         "        00.0120.00.000", 80.0},
        {"hours", "2024.03.15.0800.00.000", "2024.03.15.1005.03.004", "        00.0205.03.004",
         7503004.0 / 60000.0},
        {"across a month end: negative", "2024.03.20.2300.00.000", "2024.04.01.0100.00.000",
         "        00.0000.00.000", 0.0},
        {"day 31 wraps the start count", "2024.03.31.2300.00.000", "2024.04.01.0100.00.000",
         "        18.1902.47.296", 1623767296.0 / 60000.0},
        {"both counts wrap", "2024.03.25.1000.00.000", "2024.03.25.1200.00.000",
         "        00.0200.00.000", 120.0},
        {"equal stamps", "2024.03.15.1430.25.123", "2024.03.15.1430.25.123",
         "        00.0000.00.000", 0.0},
    };
    for (const elapsed_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string telapsed;
        // Starts at a value that no case expects, so a call that left minutes unset would fail.
        quad minutes{-1.0, -1.0};
        ELAPSEDTIME(c.start, c.end, telapsed, minutes, 0);
        EXPECT_EQ(telapsed, c.telapsed);
        EXPECT_EQ(minutes.hi, c.minutes);
    }
}

TEST(ElapsedTime, MinutesAreAQuadQuotient) {
    std::string telapsed;
    quad minutes;
    ELAPSEDTIME("2024.03.15.1430.25.123", "2024.03.15.1433.50.623", telapsed, minutes, 0);
    // From 14:30:25.123 to 14:33:50.623 is 205500 ms. The same operands through quad_div must give
    // the same bits, so both parts are compared for equality.
    const quad expected = quad_div(quad{205500.0, 0.0}, quad{60000.0, 0.0});
    EXPECT_EQ(minutes.hi, expected.hi);
    EXPECT_EQ(minutes.lo, expected.lo);
    EXPECT_NE(minutes.lo, 0.0);  // 3.425 is not a binary64
}

// The label takes 57 columns: 5 for the mark, then 52 for the text. The legend is indented by the
// same 57, which sets its marks under the fields of the stamp.
const std::string elapsed_label = "!--- " + std::string(38, ' ') + "Elapsed time:" + " ";
const std::string legend = std::string(57, ' ') + "year ^m ^d ^h^m ^s ^ms";

TEST(ElapsedTime, TotalTimeLinesFromUnit6) {
    struct line_case {
        const char* start;
        const char* end;
        std::string line;
    };
    const line_case cases[] = {
        {"2024.03.15.1430.25.123", "2024.03.15.1433.50.623",
         elapsed_label + "          .   3.25.500"},
        {"2024.03.31.2300.00.000", "2024.04.01.0100.00.000",
         elapsed_label + "        18.1902.47.296"},
        // Zero: every digit blanked, only the points in columns 68, 73 and 76.
        {"2024.03.15.1430.25.123", "2024.03.15.1430.25.123", elapsed_label + "          .    .  ."},
    };
    for (const line_case& c : cases) {
        in_temp_folder here;
        std::string telapsed;
        quad minutes;
        ELAPSEDTIME(c.start, c.end, telapsed, minutes, 6);
        EXPECT_EQ(here.monitor_lines(), (std::vector<std::string>{c.line, legend}));
    }
    // These check the expected text itself, so that a miscounted blank in the literal is noticed.
    // It ends at column 76 because the blanked milliseconds after the last point are not kept.
    const std::string zero = cases[2].line;
    EXPECT_EQ(zero.size(), 76u);
    EXPECT_EQ(zero[67], '.');
    EXPECT_EQ(zero[72], '.');
    EXPECT_EQ(zero[75], '.');
}

TEST(ElapsedTime, NothingWrittenBelowUnit6) {
    in_temp_folder here;
    std::string telapsed;
    quad minutes;
    ELAPSEDTIME("2024.03.15.1430.25.123", "2024.03.15.1433.50.623", telapsed, minutes, 5);
    EXPECT_EQ(here.monitor(), "");
    EXPECT_EQ(telapsed, "        00.0003.25.500");
}

line80 label(const std::string& text) {
    line80 cl;
    assign_text(cl, text);
    return cl;
}

TEST(TimeStamp, LabelAndDateStamp) {
    in_temp_folder here;
    line80 cl = label("Data entry - done");
    TIMESTAMP(cl, "2024.03.15.1430.25.123", 6);
    const std::string expected =
        "!--- Data entry - done" + std::string(35, ' ') + "2024.03.15.1430.25.123";
    // 5 columns of mark, the label filled to 52 and a stamp of 22 make 79.
    ASSERT_EQ(expected.size(), 79u);
    EXPECT_EQ(here.monitor_lines(), std::vector<std::string>{expected});
}

TEST(TimeStamp, LabelCutTo52Characters) {
    in_temp_folder here;
    // The 53rd character, the colon, is dropped so that the stamp still starts in column 58.
    // Leading zeros of an elapsed time are blanked there as well.
    line80 cl = label(std::string(41, ' ') + "task`s time:");  // 53 used characters
    TIMESTAMP(cl, "        00.0000.01.250", 6);
    EXPECT_EQ(here.monitor_lines(), std::vector<std::string>{"!--- " + std::string(41, ' ') +
                                                             "task`s time" + "          .    . 1.250"});
}

TEST(TimeStamp, ReportUnitGetsTheLineToo) {
    in_temp_folder here;
    // The report unit has to be open before the call, and it is closed before the file is read
    // back so that the line has reached the disk.
    ASSERT_TRUE(unit_open_write(13, "report.txt"));
    line80 cl = label("Done");
    TIMESTAMP(cl, "2024.03.15.1430.25.123", 13);
    unit_close(13);
    const std::string line = "!--- Done" + std::string(48, ' ') + "2024.03.15.1430.25.123\r\n";
    EXPECT_EQ(here.monitor(), line);
    EXPECT_EQ(testing::read_file("report.txt"), line);
}

TEST(TimeStamp, Units4And5WriteNothing) {
    in_temp_folder here;
    line80 cl = label("Done");
    TIMESTAMP(cl, "2024.03.15.1430.25.123", 4);
    EXPECT_EQ(std::string(cl.data(), cl.size()), "Done" + std::string(76, ' '));  // untouched
    TIMESTAMP(cl, "2024.03.15.1430.25.123", 5);
    // Unit 5 prints nothing but does change the caller's label: the blanks after the text become
    // NUL characters. Unit 4 leaves it alone, so the order of the two calls matters here.
    EXPECT_EQ(std::string(cl.data(), cl.size()), "Done" + std::string(76, '\0'));
    EXPECT_EQ(here.monitor(), "");
}

TEST(DateAndTime, StampShapeAndReadBack) {
    std::string first, second;
    DATEANDTIME22(first);
    DATEANDTIME22(second);
    const std::regex shape(R"(\d{4}\.\d\d\.\d\d\.\d{4}\.\d\d\.\d{3})");
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_TRUE(std::regex_match(second, shape)) << second;
    std::string telapsed;
    quad minutes;
    ELAPSEDTIME(first, second, telapsed, minutes, 0);
    // Counts start again with the month, so a midnight between the two stamps could give a false
    // difference; the bound is checked just when both carry the same date.
    if (first.substr(0, 10) == second.substr(0, 10)) {
        EXPECT_LT(minutes.hi, 1.0);
    }
}

}  // namespace
}  // namespace tavrick
