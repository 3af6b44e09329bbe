/*
 * Checks how the control file is read, from its text to the run state and the echo on the monitor.
 * Column 1 of a line holds a code and the values start in column 3; a line coded 0 or blank ends
 * the input. The reading core, read_control_inputs, takes bytes one at a time and returns
 * corrected inputs or an error, which lets tests feed it text or byte sources that misbehave.
 * READTAVRICKINI runs on the real file, fills the global state with inputs and derived values,
 * writes the echo, and ends the process when a read fails. Tests of it therefore reset the state
 * and use a fresh folder.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "run/control_file.hpp"
#include "run/control/control_inputs.hpp"
#include "run/state/run_state.hpp"
#include "support/files.hpp"
#include "support/in_folder.hpp"

namespace tavrick {
namespace {

using testing::in_temp_folder;
using testing::write_file;

// Written before the file is opened: the death tests below find it on the monitor even when there
// is no control file.
const std::string opening_line = "                       ... opening it now...";

// Reads a control file in a fresh folder with a fresh run state; returns the
// monitor lines.
std::vector<std::string> read_control(const std::string& ini) {
    // The folder must come first, because the control file and the monitor output both land in it.
    // It goes away on return, but the global state stays filled, and callers examine that after
    // the call.
    in_temp_folder here;
    write_file("Tavrick.ini", ini);
    // Without this reset, orders or a coefficient from the previous case would remain where the
    // new file gives none.
    state = TAVRICKDEF{};
    READTAVRICKINI(6);
    return here.monitor_lines();
}

// Entry 0 of the order array is not used; variables count from 1, so the copy starts one past the
// beginning.
std::vector<std::int32_t> orders() { return {state.nOrd.begin() + 1, state.nOrd.end()}; }
std::vector<std::int32_t> orders_of(const control_inputs& in) { return {in.nOrd.begin() + 1, in.nOrd.end()}; }

struct control_case {
    const char* what;
    std::string ini;
    std::int32_t nVT;
    std::vector<std::int32_t> nOrd;  // entries 1 to 10
    std::int32_t nOrdMax;
    // The product of (order + 1) over the first nVT orders: for 2,4,6,8 it is 3 * 5 * 7 * 9 = 945.
    // An order of 0 contributes a factor of 1.
    std::int64_t nCT;
    std::int32_t iPolyClass;
    // In class 1 an order n contributes (n/2)^n: 1 for 2, 2^4 = 16 for 4, 3^6 = 729 for 6 and 4^8
    // = 65536 for 8. In class 2 both divisors are 1.
    double PowDiv;
    double CoeDiv;
    // The letter is E for class 1 and U for class 2, followed by nVT and the orders as one
    // character each. From 10 on letters are used, so 10 is a, 12 is c and 20 is k: four variables
    // of orders 2,2,2,20 give U4222k.
    const char* cFileOut;
};

// Orders that a case does not list are expected to be 0. A default run has 2,2 and then zeros,
// even though nVT is 4.
std::vector<std::int32_t> ten(std::vector<std::int32_t> v) {
    v.resize(10, 0);
    return v;
}

TEST(ReadControlFile, InputsCorrectionsAndDerivedValues) {
    // With the code and one blank in front, these put the 3 of "30" in column 80 and its 0 in
    // column 81, so nVT is read as 3.
    const std::string spaces77(77, ' ');
    // Orders are corrected when their line is read: odd ones go down to the next even number, and
    // the result is kept within 2 to 20. That is why "4,4/" with nVT 4 ends as 4,4,2,2: the slash
    // leaves the last two at 0, and the correction lifts them to 2. With no orders line those
    // zeros stay. An empty value likewise keeps what was there, so "4,,8" takes its middle 2 from
    // the default.
    const control_case cases[] = {
        {"sample", "1 4\n2 2,4,6,8\n3 1\n4 208408\n0\n\nfree text\n", 4, ten({2, 4, 6, 8}), 8, 945,
         1, 1.0 * 16 * 729 * 65536, 2.0 * 6 * 80 * 630, "PCoesE42468.bin"},
        {"first line empty", "\n1 3\n2 8,8,8\n0\n", 4, ten({2, 2}), 2, 9, 1, 1, 4,
         "PCoesE42200.bin"},
        {"orders 1,3,0,21", "1 4\n2 1,3,0,21\n0\n", 4, ten({2, 2, 2, 20}), 20, 567, 2, 1, 1,
         "PCoesU4222k.bin"},
        {"order 22", "1 1\n2 22\n0\n", 1, ten({20}), 20, 21, 2, 1, 1, "PCoesU1k.bin"},
        {"negative order taken as 0", "1 2\n2 -4,-3\n0\n", 2, ten({2, 2}), 2, 9, 1, 1, 4,
         "PCoesE222.bin"},
        {"nVT 0", "1 0\n0\n", 1, ten({2, 2}), 2, 3, 1, 1, 2, "PCoesE12.bin"},
        {"nVT 11", "1 11\n0\n", 10, ten({2, 2}), 2, 9, 1, 1, 4, "PCoesEa2200000000.bin"},
        {"class 3", "1 1\n2 4\n3 3\n0\n", 1, ten({4}), 4, 5, 1, 16, 6, "PCoesE14.bin"},
        {"class 2, small orders", "1 2\n2 2,8\n3 2\n0\n", 2, ten({2, 8}), 8, 27, 2, 1, 1,
         "PCoesU228.bin"},
        {"order above 8 forces class 2", "1 2\n2 10,12\n3 1\n0\n", 2, ten({10, 12}), 12, 143, 2, 1,
         1, "PCoesU2ac.bin"},
        {"code 8 skipped", "8 a note\n5\n9 x\n1 1\n2 6\n0\n", 1, ten({6}), 6, 7, 1, 729, 80,
         "PCoesE16.bin"},
        {"orders before nVT", "2 4,4,4,4\n1 6\n0\n", 6, ten({4, 4, 4, 4}), 4, 625, 1, 65536,
         1296, "PCoesE6444400.bin"},
        {"slash", "1 4\n2 4,4/\n0\n", 4, ten({4, 4, 2, 2}), 4, 225, 1, 256, 144,
         "PCoesE44422.bin"},
        {"column 2 never read", "143\n0\n", 3, ten({2, 2}), 2, 9, 1, 1, 4, "PCoesE3220.bin"},
        {"comma in column 2", "1,2\n2,4 6\n0\n", 2, ten({4, 6}), 6, 35, 1, 16 * 729, 480,
         "PCoesE246.bin"},
        {"CR LF", "1 4\r\n2 2,4,6,8\r\n3 1\r\n4 208408\r\n0\r\n", 4, ten({2, 4, 6, 8}), 8, 945, 1,
         1.0 * 16 * 729 * 65536, 2.0 * 6 * 80 * 630, "PCoesE42468.bin"},
        {"CR LF, values end at the CR", "1 2\r\n2 4,6\r\n0\r\n", 2, ten({4, 6}), 6, 35, 1,
         16 * 729, 480, "PCoesE246.bin"},
        {"last line without line end", "1 1\n2 4\n0", 1, ten({4}), 4, 5, 1, 16, 6, "PCoesE14.bin"},
        {"last line CR without LF", "1 1\n2 4\n0\r", 1, ten({4}), 4, 5, 1, 16, 6,
         "PCoesE14.bin"},
        {"repeat", "1 4\n2 4*6\n0\n", 4, ten({6, 6, 6, 6}), 6, 2401, 1, 729.0 * 729 * 729 * 729,
         80.0 * 80 * 80 * 80, "PCoesE46666.bin"},
        {"empty values", "1 3\n2 4,,8\n0\n", 3, ten({4, 2, 8}), 8, 135, 1, 16 * 65536, 6 * 2 * 630,
         "PCoesE3428.bin"},
        {"tabs", "1\t2\n2\t4\t6\n\t\n", 2, ten({4, 6}), 6, 35, 1, 16 * 729, 480, "PCoesE246.bin"},
        {"lone sign ends", "1 1\n+\n1 2\n", 1, ten({2, 2}), 2, 3, 1, 1, 2, "PCoesE12.bin"},
        {"minus ends", "1 1\n-x\n", 1, ten({2, 2}), 2, 3, 1, 1, 2, "PCoesE12.bin"},
        {"only 80 columns read", "1 " + spaces77 + "30\n0\n", 3, ten({2, 2}), 2, 9, 1, 1, 4,
         "PCoesE3220.bin"},
        {"later line replaces", "1 2\n1 1\n2 2\n2 4\n0\n", 1, ten({4}), 4, 5, 1, 16, 6,
         "PCoesE14.bin"},
        {"orders above nVT count for the maximum", "1 3\n2 2,2,8\n1 2\n0\n", 2, ten({2, 2, 8}), 8,
         9, 1, 1, 4, "PCoesE222.bin"},
    };
    for (const control_case& c : cases) {
        SCOPED_TRACE(c.what);
        read_control(c.ini);
        EXPECT_EQ(state.nVT, c.nVT);
        EXPECT_EQ(orders(), c.nOrd);
        EXPECT_EQ(state.nOrdMax, c.nOrdMax);
        EXPECT_EQ(state.nCT, c.nCT);
        EXPECT_EQ(state.iPolyClass, c.iPolyClass);
        EXPECT_EQ(state.PowDiv.hi, c.PowDiv);
        // The divisors are products of small integers that fit in 53 bits, so the high part is
        // exact and the low part must be zero.
        EXPECT_EQ(state.PowDiv.lo, 0.0);
        EXPECT_EQ(state.CoeDiv.hi, c.CoeDiv);
        EXPECT_EQ(state.CoeDiv.lo, 0.0);
        EXPECT_EQ(state.cFileOut, c.cFileOut);
        // No line code sets these two, so they are the same for the whole table.
        EXPECT_EQ(state.iOutFiles, 2);
        EXPECT_EQ(state.IDECPLACES, 0);
    }
}

TEST(ReadControlFile, TimeEstimateCoefficient) {
    struct tec_case {
        const char* ini;
        double hi;
        double lo;
    };
    // A value below 1000 becomes 200000, not the default 208408. An unreadable value skips the
    // line instead of failing the read, unlike a bad nVT or order. The low part matters for
    // 1234.1, which binary64 cannot hold: hi is the nearest double and lo the remainder of about
    // 9.1e-14.
    const tec_case cases[] = {
        {"0\n", 208408.0, 0.0},
        {"4 500\n0\n", 200000.0, 0.0},           // below 1000: not the default
        {"4 999.9999\n0\n", 200000.0, 0.0},
        {"4 -5000\n0\n", 200000.0, 0.0},
        {"4 1000\n0\n", 1000.0, 0.0},
        {"4 2.5e5\n0\n", 250000.0, 0.0},
        {"4 1234.1\n0\n", 1234.1, 9.094947017729283e-14},  // the rest of 1234.1 in the low part
        {"4 abc\n0\n", 208408.0, 0.0},           // unreadable: the line is ignored
        {"4 300000x\n0\n", 208408.0, 0.0},
        {"4\n0\n", 208408.0, 0.0},
        {"4 1e999\n0\n", 208408.0, 0.0},         // beyond binary64
        {"4 3000\n4 abc\n0\n", 3000.0, 0.0},     // an ignored line keeps the earlier input
        {"4 3000\n4 ,\n0\n", 3000.0, 0.0},       // an empty value keeps the value just read
    };
    for (const tec_case& c : cases) {
        SCOPED_TRACE(c.ini);
        read_control(c.ini);
        EXPECT_EQ(state.TEC.hi, c.hi);
        EXPECT_EQ(state.TEC.lo, c.lo);
    }
}

// The lines from "... opening it now..." to the runtime estimate, from a
// recorded report.
std::vector<std::string> recorded_echo(const std::string& folder) {
    // Returns an empty list if the opening line is not found, and the caller then skips that
    // folder.
    std::vector<std::string> lines;
    testing::split_crlf_lines(testing::read_file(folder + "/PCoes.txt"), lines);
    std::vector<std::string> echo;
    bool in = false;
    for (const std::string& line : lines) {
        // The flag is set before the line is stored and the loop stops after storing the estimate,
        // so both end lines belong to the result. This matches what read_control returns for a
        // complete reading.
        if (line == opening_line) in = true;
        if (in) echo.push_back(line);
        if (in && line.find("estimated runtime (minutes)") != std::string::npos) break;
    }
    return echo;
}

TEST(ReadControlFile, EchoMatchesRecordedReports) {
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing::golden_dir())) {
        const std::string folder = entry.path().string();
        if (!testing::file_exists(folder + "/Tavrick.ini")) continue;
        const std::vector<std::string> expected = recorded_echo(folder);
        if (expected.size() < 2) continue;  // a run that fails while reading
        SCOPED_TRACE(folder);
        EXPECT_EQ(read_control(testing::read_file(folder + "/Tavrick.ini")), expected);
        ++compared;
    }
    // A missing or renamed set of recordings would otherwise let the test pass without comparing
    // anything.
    EXPECT_GT(compared, 0);
}

TEST(ReadControlFile, EchoOfFourVariables) {
    const std::vector<std::string> lines = read_control("1 4\n2 2,4,6,8\n3 1\n4 208408\n0\n");
    // The matrix count is the square of the polynomial count, 945 * 945 = 893025. Divided by the
    // time coefficient 208408 it gives 4.28498, shown as 4.285 minutes, so a change to either
    // input moves the last lines too.
    const std::vector<std::string> expected = {
        opening_line,
        "!--- Run configuration:",
        "Values  #",
        "     4,:1 nVT             -independent variables",
        "      ,:2`order` =power of each variable- evens only",
        "     2,",
        "     4,",
        "     6,",
        "     8,",
        "     1,:3 iPolyClass       - 1:exact, 2:unscaled",
        "      ,:4 TEC             - Time Estimate Coefficient",
        "=     208408.0",
        "!--- Assigned internally:",
        "     2,:5 iOutFiles Output- 1:.csv, 2:.bin, 3:both",
        "      ,:6 cFileOut        - `Tavrick`+hex+`.bin`",
        "=                            PCoesE42468.bin",
        "                      order indices ^ are augmented hexadecimals:{ 0,15}->{0:f}",
        "                                       -&- 16->g 17->h 18->i 19->j   20 ->   k",
        "!--- Overview:",
        "            8, :Highest `order`",
        "            4, :# of variables",
        "            2, :Order of X( 1)",
        "            4, :Order of X( 2)",
        "            6, :Order of X( 3)",
        "            8, :Order of X( 4)",
        "          945, :# of  Poly  Coeff`s",
        "       893025, :# of matrix Coeff`s",
        "            4.285,  estimated runtime (minutes)",
    };
    EXPECT_EQ(lines, expected);
}

TEST(ReadControlFile, HugeProblemShowsTrueSizesOrAsterisks) {
    // Ten variables of order 20: 21^10 terms, a matrix count beyond 64 bits.
    std::vector<std::string> lines = read_control("1 10\n2 10*20\n0\n");
    // 21^10 has 14 digits while the count's field is 13 wide, hence asterisks on the monitor
    // although the state holds the true number. The square is near 2.8e26, and the runtime derived
    // from it overflows its own field of 17.
    EXPECT_EQ(state.nCT, 16679880978201);
    EXPECT_EQ(state.cFileOut, "PCoesUakkkkkkkkkk.bin");
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "*************, :# of  Poly  Coeff`s");
    EXPECT_EQ(lines[lines.size() - 2], "*************, :# of matrix Coeff`s");
    EXPECT_EQ(lines.back(), "*****************,  estimated runtime (minutes)");

    // Just past 32 bits: the count is shown as it is.
    lines = read_control("1 8\n2 8*20\n0\n");
    // 21^8 has 11 digits and fits the field. It is above 2^32 = 4294967296, so the count must be
    // carried in 64 bits up to the point of printing.
    EXPECT_EQ(state.nCT, 37822859361);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "  37822859361, :# of  Poly  Coeff`s");
}

TEST(ReadControlFile, NothingIsReadAfterTheEndLine) {
    // Bytes that would fail any read follow the end line.
    read_control("1 1\n0\n!\n1 x\n\xff\xfe");
    EXPECT_EQ(state.nVT, 1);
}

// Failures come back from the reading core with the place, the reason and a
// hint; the message is what the failed read shows after "read statement on
// unit 14 failed: ".
TEST(ReadControlInputs, FailuresNameLineColumnAndReason) {
    struct failure_case {
        const char* what;
        std::string ini;
        const char* message;
    };
    // Columns count from 1. A bad item is reported where it starts, column 3 here because the list
    // begins there. A list that runs out is reported just past its last character: "2 2,4,6" is 7
    // long, so column 8, and a trailing comma makes it 9. With 80 blanks before the 6, the line is
    // 84 long and the second value lies outside the columns read, so the place is column 4, right
    // after the 4.
    const failure_case cases[] = {
        {"empty file", "", "Tavrick.ini: end of file before the line coded 0\nTavrick: hint: the file is empty"},
        {"end of file before the end line", "1 4\n2 2,4,6,8\n",
         "Tavrick.ini, after line 2: end of file before the line coded 0\nTavrick: hint: the control inputs "
         "end with a line whose column 1 holds 0 or a blank"},
        {"exclamation mark in column 1", "1 4\n! note\n0\n",
         "Tavrick.ini, line 2, column 1: bad value during integer read of the line code '!'"},
        {"letter in column 1", "1 1\nx 2\n0\n",
         "Tavrick.ini, line 2, column 1: bad value during integer read of the line code 'x'"},
        {"non-integer nVT", "1 x\n0\n",
         "Tavrick.ini, line 1, column 3: line code 1: bad integer for item 1 in list input: 'x'"},
        {"decimal nVT", "1 2.0\n0\n",
         "Tavrick.ini, line 1, column 3: line code 1: bad integer for item 1 in list input: '2.0'"},
        {"nVT beyond 32 bits", "1 99999999999\n0\n",
         "Tavrick.ini, line 1, column 3: line code 1: bad integer for item 1 in list input: '99999999999'"},
        {"missing nVT", "1\n0\n",
         "Tavrick.ini, line 1, column 3: line code 1: end of record: 0 of 1 values in list input"},
        {"too few orders", "1 4\n2 2,4,6\n0\n",
         "Tavrick.ini, line 2, column 8: line code 2: end of record: 3 of 4 values in list input\n"
         "Tavrick: hint: the line coded 2 needs nVT = 4 orders"},
        {"too few orders, trailing comma", "1 4\n2 2,4,6,\n0\n",
         "Tavrick.ini, line 2, column 9: line code 2: end of record: 3 of 4 values in list input\n"
         "Tavrick: hint: the line coded 2 needs nVT = 4 orders"},
        {"orders before the count", "2 2,4,6\n1 3\n0\n",
         "Tavrick.ini, line 1, column 8: line code 2: end of record: 3 of 4 values in list input\n"
         "Tavrick: hint: the orders line is read with nVT = 4 (the default): put the line coded 1 before "
         "the line coded 2"},
        {"order not ended by a separator", "1 1\n2 4x\n0\n",
         "Tavrick.ini, line 2, column 3: line code 2: bad integer for item 1 in list input: '4x'"},
        {"non-integer class", "3 1.5\n0\n",
         "Tavrick.ini, line 1, column 3: line code 3: bad integer for item 1 in list input: '1.5'"},
        {"bad repeat count", "1 0*4\n0\n",
         "Tavrick.ini, line 1, column 3: line code 1: bad repeat count for item 1 in list input: '0*4'"},
        {"byte-order mark", "\xef\xbb\xbf" "1 1\n0\n",
         "Tavrick.ini, line 1, column 1: bad value during integer read of the line code '\\xef'\n"
         "Tavrick: hint: the file begins with a UTF-8 byte-order mark: save it as plain text without one"},
        {"orders past column 80", "1 2\n2 4" + std::string(80, ' ') + "6\n0\n",
         "Tavrick.ini, line 2, column 4: line code 2: end of record: 1 of 2 values in list input\n"
         "Tavrick: hint: the line is 84 characters long, and only columns 1 to 80 are read"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reads from memory and hands the failure back as a value, so these cases need no folder
        // and no child process.
        const control_reading r = read_control_text(c.ini);
        // Has to be an ASSERT: the next line dereferences the error, which must not happen when
        // there is none.
        ASSERT_TRUE(r.error.has_value());
        // The file name is supplied when the message is built; the error itself carries the place
        // and the reason.
        EXPECT_EQ(r.error->message("Tavrick.ini"), c.message);
    }
}

// The corrections of every line code, read straight from the text.
TEST(ReadControlInputs, CorrectedInputs) {
    // A file with nothing but the end line shows the starting values, which the other lines then
    // replace one by one.
    const control_reading defaults = read_control_text("0\n");
    ASSERT_FALSE(defaults.error.has_value());
    EXPECT_EQ(defaults.inputs.nVT, 4);
    EXPECT_EQ(orders_of(defaults.inputs), ten({2, 2}));
    EXPECT_EQ(defaults.inputs.iPolyClass, 1);
    EXPECT_EQ(defaults.inputs.TEC.hi, 208408.0);

    // nVT 11 is cut to 10 first, so the second line must supply ten orders. In turn 1, 3 and 0
    // become 2, 21 and 22 become 20, -4 becomes 2, 7 becomes 6, 9 becomes 8, while 8 and 10 stand.
    // Class 7 falls back to 1, and 999 is below the limit for the coefficient.
    const control_reading r = read_control_text("1 11\n2 1,3,0,21,22,-4,7,8,9,10\n3 7\n4 999\n0\n");
    ASSERT_FALSE(r.error.has_value());
    EXPECT_EQ(r.inputs.nVT, 10);
    EXPECT_EQ(orders_of(r.inputs), std::vector<std::int32_t>({2, 2, 2, 20, 20, 2, 6, 8, 8, 10}));
    EXPECT_EQ(r.inputs.iPolyClass, 1);  // the class an order above 8 forces is derived later
    EXPECT_EQ(r.inputs.TEC.hi, 200000.0);
}

// The working values the reader keeps: the last line read and the last TEC read.
TEST(ReadControlInputs, WorkingValuesHoldTheLastLineAndTec) {
    memory_bytes bytes("4 1500\n4 abc\n0 end of the inputs\n");
    line80 CSTRING;
    // Passed in by reference so that the caller sees the last coefficient read. An ignored line
    // must not disturb it, since a later empty value falls back on it.
    quad TECIN = quad_zero;
    const control_reading r = read_control_inputs(bytes, CSTRING, TECIN);
    ASSERT_FALSE(r.error.has_value());
    // The 18 characters stop one short of the line's text. Column 80 is checked separately to show
    // that a short line is filled with blanks and holds nothing from an earlier, longer one.
    EXPECT_EQ(std::string(CSTRING.data(), 18), "0 end of the input");
    EXPECT_EQ(CSTRING[79], ' ');
    EXPECT_EQ(TECIN.hi, 1500.0);  // the unreadable TEC line left it
    EXPECT_EQ(r.inputs.TEC.hi, 1500.0);
}

// Bytes that never end after the end line: the reading stops at the end line
// and takes nothing after it.
class endless_after final : public control_bytes {
public:
    // Keeps a view and not a copy, so the text passed in has to outlive this object.
    explicit endless_after(std::string_view head) : head_(head) {}
    int next() override {
        // Counts calls past the head too, so reading one byte too many shows up in taken(). The
        // extra byte is '!', which as a line code would fail the read as well.
        ++taken_;
        // The cast keeps bytes from 0x80 up from turning negative where char is signed.
        return taken_ <= head_.size() ? static_cast<unsigned char>(head_[taken_ - 1]) : '!';
    }
    std::string error_text() const override { return ""; }
    std::size_t taken() const { return taken_; }

private:
    std::string_view head_;
    std::size_t taken_ = 0;
};

TEST(ReadControlInputs, NothingIsTakenAfterTheEndLine) {
    // A named string, because the byte source below holds just a view of it.
    const std::string head = "1 1\n2 4\n0\n";
    endless_after bytes(head);
    line80 CSTRING;
    quad TECIN = quad_zero;
    const control_reading r = read_control_inputs(bytes, CSTRING, TECIN);
    ASSERT_FALSE(r.error.has_value());
    EXPECT_EQ(r.inputs.nVT, 1);
    // Equality shows both that the end line was taken with its line end and that no further byte
    // was asked for.
    EXPECT_EQ(bytes.taken(), head.size());

    // An end line without a line end is the last byte taken too.
    memory_bytes text("1 1\n \x01\x02");
    // The blank in column 1 ends the input, so the two control characters after it are taken as
    // the rest of that line but not interpreted. Four bytes of the first line and three of the
    // second make 7.
    EXPECT_FALSE(read_control_inputs(text, CSTRING, TECIN).error.has_value());
    EXPECT_EQ(text.consumed(), 7u);
}

// A read that fails inside the file names the line it was in.
class failing_after final : public control_bytes {
public:
    failing_after(std::string_view head) : head_(head) {}
    int next() override {
        // Reports a failure where the text runs out, instead of an end of file. taken_ does not
        // move, so another call fails in the same way.
        if (taken_ == head_.size()) return read_error;
        return static_cast<unsigned char>(head_[taken_++]);
    }
    // Supplies the reason that the message shows after the place.
    std::string error_text() const override { return "Input/output error"; }

private:
    std::string_view head_;
    std::size_t taken_ = 0;
};

TEST(ReadControlInputs, ReadErrorsNameTheLine) {
    const struct {
        const char* head;
        const char* message;
    } cases[] = {
        {"", "Tavrick.ini: Input/output error"},
        {"1 1\n2 ", "Tavrick.ini, line 2: Input/output error"},
        {"1 1\n", "Tavrick.ini, line 1: Input/output error"},
    };
    for (const auto& c : cases) {
        failing_after bytes(c.head);
        line80 CSTRING;
        quad TECIN = quad_zero;
        const control_reading r = read_control_inputs(bytes, CSTRING, TECIN);
        ASSERT_TRUE(r.error.has_value()) << c.head;
        EXPECT_EQ(r.error->message("Tavrick.ini"), c.message);
    }
}

// The routine applies a failed read once: the message on standard error, exit
// status 255, and nothing after the opening line on the monitor.
TEST(ReadControlFileDeathTest, FailedReadEndsTheRun) {
    in_temp_folder here;
    write_file("Tavrick.ini", "1 4\n! note\n0\n");
    // The statement runs in a child process, so its exit does not end the test and the parent's
    // state stays as it was. The anchors at both ends of the pattern require that standard error
    // holds this one message and nothing more.
    EXPECT_EXIT(
        {
            state = TAVRICKDEF{};
            READTAVRICKINI(6);
        },
        ::testing::ExitedWithCode(255),
        "^Tavrick: read statement on unit 14 failed: Tavrick.ini, line 2, column 1: bad value during "
        "integer read of the line code '!'\n$");
    // The child wrote to the monitor in the shared folder, so the parent can read it after the
    // exit. A single line shows that no part of the echo came out before the failure.
    EXPECT_EQ(here.monitor(), opening_line + "\r\n");
}

TEST(ReadControlFileDeathTest, UnreadableControlFileEndsTheRun) {
    {
        in_temp_folder here;
        // A directory under the control file's name gets past the open statement and fails at the
        // first read, which is how this case differs from the missing file below.
        std::filesystem::create_directory("Tavrick.ini");
        EXPECT_EXIT(
            {
                state = TAVRICKDEF{};
                READTAVRICKINI(6);
            },
            ::testing::ExitedWithCode(255), "read statement on unit 14");
        EXPECT_EQ(here.monitor(), opening_line + "\r\n");
    }
    {
        in_temp_folder here;  // no control file at all
        // With nothing to open, the message names the open statement and not the read, while the
        // exit status is the same 255.
        EXPECT_EXIT(
            {
                state = TAVRICKDEF{};
                READTAVRICKINI(6);
            },
            ::testing::ExitedWithCode(255), "open statement on unit 14");
        EXPECT_EQ(here.monitor(), opening_line + "\r\n");
    }
}

}  // namespace
}  // namespace tavrick
