/*
 * Checks how an 80-character line is trimmed in place and sent to report units. The text goes from
 * assign_text or write_internal into a line80 buffer; WSF then trims the buffer as MYLENTRIM does,
 * writes the used part with one line end and picks the units from its second argument. The
 * unit_capture objects collect what reaches a unit, so each is created before the writes it has to
 * see.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "run/utilities/line_writer.hpp"
#include "run/report/record_format.hpp"
#include "unit_capture.hpp"

namespace tavrick {
namespace {

using testing::unit_capture;

std::string as_string(const line80& cl) { return std::string(cl.data(), cl.size()); }

// The used length ends at the last character that is not a blank, NUL, CR or LF. Inside that
// length NUL, CR and LF become blanks, and everything behind it becomes NUL. A tab counts as used
// and is kept, so "a\t" has length 2.
TEST(MyLenTrim, UsedLengthAndRewrittenBuffer) {
    struct trim_case {
        std::string line;      // the first characters; the rest are blanks
        std::int32_t used;
        std::string rewritten;  // the first characters afterwards; the rest are NULs
    };
    const std::vector<trim_case> cases = {
        {"", 0, ""},
        {std::string("12\0" "3", 4), 4, "12 3"},
        {"a\t", 2, "a\t"},
        {"a\nb\rc", 5, "a b c"},
        {std::string("x\0\n\r ", 5), 1, "x"},
        {std::string(80, 'z'), 80, std::string(80, 'z')},
    };
    for (const trim_case& c : cases) {
        line80 cl;
        assign_text(cl, c.line);
        std::int32_t ncu = -1;
        MYLENTRIM(cl, ncu, 0);
        EXPECT_EQ(ncu, c.used) << c.line;
        EXPECT_EQ(as_string(cl), c.rewritten + std::string(80 - c.rewritten.size(), '\0')) << c.line;
    }
}

TEST(MyLenTrim, EmptyBuffer) {
    std::int32_t ncu = -1;
    // The count must be set to 0 even with no characters to scan; the -1 shows whether it was.
    MYLENTRIM(std::span<char>(), ncu, 0);
    EXPECT_EQ(ncu, 0);
}

TEST(Wsf, WritesTheUsedPartThenOneLineEnd) {
    unit_capture monitor(unit_monitor);
    line80 cl;
    assign_text(cl, "");
    WSF(cl, 6);
    EXPECT_EQ(as_string(cl), std::string(80, '\0'));
    assign_text(cl, std::string("12\0" "3", 4));
    WSF(cl, 6);
    assign_text(cl, "a\tb\n c");
    WSF(cl, 6);
    assign_text(cl, std::string(79, '-') + "|");
    WSF(cl, 6);
    EXPECT_EQ(monitor.text(), "\r\n12 3\r\na\tb  c\r\n" + std::string(79, '-') + "|\r\n");
    WSF(cl, 6);  // the same buffer again writes the same line
    // 82 is the 80 characters of the full line plus CR and LF.
    EXPECT_EQ(monitor.text().substr(monitor.text().size() - 82), std::string(79, '-') + "|\r\n");
}

// In these cases units below 6 write nothing, units from 6 on write to the monitor, and 13 and 14
// also write to the unit of their own number.
TEST(Wsf, UnitDecidesWhereTheLineGoes) {
    struct route_case {
        std::int32_t iw;
        bool monitor;
        bool unit13;
        bool unit14;
    };
    for (const route_case& c : {route_case{0, false, false, false}, route_case{5, false, false, false},
                                route_case{6, true, false, false}, route_case{7, true, false, false},
                                route_case{12, true, false, false}, route_case{13, true, true, false},
                                route_case{14, true, false, true}}) {
        unit_capture monitor(unit_monitor);
        unit_capture u13(13);
        unit_capture u14(14);
        line80 cl;
        write_internal(cl, "(i13,', :# of variables')", {std::int64_t{1}});
        WSF(cl, c.iw);
        const std::string line = "            1, :# of variables\r\n";
        EXPECT_EQ(monitor.text(), c.monitor ? line : "") << c.iw;
        EXPECT_EQ(u13.text(), c.unit13 ? line : "") << c.iw;
        EXPECT_EQ(u14.text(), c.unit14 ? line : "") << c.iw;
        // The buffer is trimmed even when nothing is written.
        EXPECT_EQ(cl[79], '\0') << c.iw;
    }
}

TEST(Wsf, ContinuesAMonitorLineLeftOpen) {
    unit_capture monitor(unit_monitor);
    // The backslash keeps the line open, so the text WSF writes next lands on the same line.
    unit_write(unit_monitor, "('*'\\)");
    line80 cl;
    assign_text(cl, "Singular");
    WSF(cl, 6);
    EXPECT_EQ(monitor.text(), "*Singular\r\n");
}

TEST(WsfDeath, WriteToAReportUnitThatIsNotOpenFails) {
    line80 cl;
    assign_text(cl, "x");
    EXPECT_EXIT(WSF(cl, 19), ::testing::ExitedWithCode(255), "unit 19");
}

}  // namespace
}  // namespace tavrick
