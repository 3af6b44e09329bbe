// Every format string the program writes or reads with, each with a
// representative value, compared character for character. Where a reference
// run shows the line with a known value, that line is the expectation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/report/record_format.hpp"

namespace tavrick {
namespace {

// Integers travel as 64-bit items whatever their kind in the program. The printed width comes from
// the format alone, so I(1) gives five blanks and a 1 under i6 but twelve blanks and a 1 under
// i13.
format_item I(std::int64_t v) { return format_item{v}; }
// The value is the sum of both parts, and lo carries digits that a single double cannot hold.
// Q(31.5, 1.0e-29) must end in ...000010 under f50.30, where Q(31.5) alone would end in zeros.
format_item Q(double hi, double lo = 0.0) { return format_item{quad{hi, lo}}; }
// Takes a view, not a string, so the characters have to outlive the item. The table passes string
// literals, which live as long as the program.
format_item S(std::string_view s) { return format_item{s}; }
// The parentheses select the constructor that takes a count and a character. It spells out wide
// runs of blanks, so blanks(57) stands for what 57x puts before a text.
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// One row of the table, filled in member order. Rows that leave out the last member get its
// default, so only formats that keep the line open have to mention it.
struct report_format_case {
    // Holds the format exactly as written, including what follows its closing parenthesis. Some
    // rows end in an extra parenthesis or a blank, as in "('')) ", and the expected text shows
    // that this tail has no effect.
    const char* format;
    // Values in the order in which the format uses them. The list is empty for formats made of
    // fixed text and position elements only.
    std::vector<format_item> items;
    // The text without any line ending. Blanks inside quotes count even at the end of the text,
    // while a position element with nothing after it leaves no trace: "(1x \\)" expects an empty
    // string.
    std::string expected;
    // True for the rows whose format has a backslash before its closing parenthesis. The next
    // write then continues the same line.
    bool line_open = false;
};

// Runs each row through format_record and checks the text, the open-line flag and the length. The
// rows need no unit or file, so a failure here points to the conversion and not to the output
// path. A new format needs only a new row.
TEST(ReportFormats, EveryFormatOfTheProgram) {
    // Divided in quad arithmetic because the rows below expect 30 digits, far more than a double
    // quotient gets right. The digits go on ...964334705, so f50.30 rounds the last place up and
    // prints ...964335.
    const quad inv729 = quad_div(quad_one, quad{729.0, 0.0});
    // The rows also fix the looser syntax that must be accepted: blanks between elements, a
    // doubled comma as in "f36.3,,", and no comma between i2.2 and a quoted text. Parentheses
    // inside quotes are plain text, as in 'Order of X('. Numbers are right-justified, and i3.3
    // pads with zeros, so 7 becomes 007. A value too wide for its field turns into asterisks:
    // 1.0e20 under f15.3 needs 25 characters, so 15 asterisks appear. In 79(a1,:) output stops
    // when the items run out, here after 12 of the 79 repeats.
    const std::vector<report_format_case> cases = {
        // Fixed texts.
        {"('')", {}, ""},
        {"('')) ", {}, ""},
        {"('Evaluating the inversion accuracy...')", {}, "Evaluating the inversion accuracy..."},
        {"('Coe[,] = inverse(Pow[,]), inversion progress bar...')", {},
         "Coe[,] = inverse(Pow[,]), inversion progress bar..."},
        {"('Unscaled matrix coefficients are needed.')", {}, "Unscaled matrix coefficients are needed."},
        {"('Subroutine PowersMatrixGen():')", {}, "Subroutine PowersMatrixGen():"},
        {"('Powers matrix - inverted')", {}, "Powers matrix - inverted"},
        {"('Powers matrix - done')", {}, "Powers matrix - done"},
        {"('Done.')", {}, "Done."},
        {"('Data entry - done')", {}, "Data entry - done"},
        {"('Coeffs matrix - done')", {}, "Coeffs matrix - done"},
        {"('Binary file data write/read sequence- integer*4`s & real*16`s:')", {},
         "Binary file data write/read sequence- integer*4`s & real*16`s:"},
        {"('Binary file - exported')", {}, "Binary file - exported"},
        {"('All arrays needed have been successfully allocated')", {},
         "All arrays needed have been successfully allocated"},
        {"('21098765432109876543210987654321, :digits index')", {},
         "21098765432109876543210987654321, :digits index"},
        {"('!--- MatrixExportPrep():')", {}, "!--- MatrixExportPrep():"},
        {"('  Your .ini file input #8 can override this guess:')", {},
         "  Your .ini file input #8 can override this guess:"},
        {"('  3         2         1         ')", {}, "  3         2         1         "},
        {"('  0 decimal place results were also requested.')", {},
         "  0 decimal place results were also requested."},
        {"('      ,:4 TEC             - Time Estimate Coefficient')", {},
         "      ,:4 TEC             - Time Estimate Coefficient"},
        {"('      ,:2`order` =power of each variable- evens only')", {},
         "      ,:2`order` =power of each variable- evens only"},
        {"('.bin')", {}, ".bin"},
        // Texts after position elements.
        {"(57x,'year ^m ^d ^h^m ^s ^ms')", {}, blanks(57) + "year ^m ^d ^h^m ^s ^ms"},
        {"(39x,'-&- 16->g 17->h 18->i 19->j   20 ->   k')", {},
         "                                       -&- 16->g 17->h 18->i 19->j   20 ->   k"},
        {"(38x,'Elapsed time:')", {}, blanks(38) + "Elapsed time:"},
        {"(22x,'order indices ^ are augmented hexadecimals:{ 0,15}->{0:f}')", {},
         "                      order indices ^ are augmented hexadecimals:{ 0,15}->{0:f}"},
        {"(1x,'Arrays deallocated')", {}, " Arrays deallocated"},
        {"( 6x,',:6 cFileOut        - `Tavrick`+hex+`.bin`'\\)", {},
         "      ,:6 cFileOut        - `Tavrick`+hex+`.bin`", true},
        // The progress bar and the line writer's own formats.
        {"(1x \\)", {}, "", true},
        {"('*'\\)", {}, "*", true},
        {"('*' )", {}, "*"},
        {"(a1,\\)", {S("P")}, "P", true},
        {"(a1,\\)) ", {S("P")}, "P", true},
        // The output file name.
        {"('PCoesE',i1,\\)", {I(4)}, "PCoesE4", true},
        {"('PCoesU',i1,\\)", {I(1)}, "PCoesU1", true},
        {"('=',28x,79(a1,:))",
         {S("P"), S("C"), S("o"), S("e"), S("s"), S("E"), S("1"), S("6"), S("."), S("b"), S("i"), S("n")},
         "=                            PCoesE16.bin"},
        // The echo of the control inputs.
        {"( i6,',:1 nVT             -independent variables')", {I(1)},
         "     1,:1 nVT             -independent variables"},
        {"(i6,','\\)", {I(6)}, "     6,", true},
        {"( i6,',:3 iPolyClass       - 1:exact, 2:unscaled'   )", {I(1)},
         "     1,:3 iPolyClass       - 1:exact, 2:unscaled"},
        {"('=',f13.1)", {Q(208408)}, "=     208408.0"},
        {"( i6,',:5 iOutFiles Output- 1:.csv, 2:.bin, 3:both')", {I(2)},
         "     2,:5 iOutFiles Output- 1:.csv, 2:.bin, 3:both"},
        {"(i13,', :Highest `order`' )", {I(6)}, "            6, :Highest `order`"},
        {"(i13,', :# of variables')", {I(1)}, "            1, :# of variables"},
        {"(i13,', :Order of X(',i2,')')", {I(6), I(1)}, "            6, :Order of X( 1)"},
        {"(i13,', :# of  Poly  Coeff`s')", {I(7)}, "            7, :# of  Poly  Coeff`s"},
        {"(i13,', :# of matrix Coeff`s')", {I(49)}, "           49, :# of matrix Coeff`s"},
        {"(f17.3,',  estimated runtime (minutes)')", {Q(0.000235)}, "            0.000,  estimated runtime (minutes)"},
        {"(f17.3,',  estimated runtime (minutes)')", {Q(0.0011)}, "            0.001,  estimated runtime (minutes)"},
        // The export analysis.
        {"(e54.30,', Division factor')", {Q(729)},
         "                  0.729000000000000000000000000000E+03, Division factor"},
        {"(f50.30,','                )", {Q(729)}, "                729.000000000000000000000000000000,"},
        {"(e54.30,', matrix MaxAbs')", {Q(1)},
         "                  0.100000000000000000000000000000E+01, matrix MaxAbs"},
        {"(f50.30,','              )", {Q(1)}, "                  1.000000000000000000000000000000,"},
        {"(e54.30,', matrix MinAbs')", {format_item{inv729}},
         "                  0.137174211248285322359396433471E-02, matrix MinAbs"},
        {"(f50.30,','              )", {format_item{inv729}}, "                  0.001371742112482853223593964335,"},
        {"(e54.30,', matrix MaxAbs')", {Q(31.5, 1.0e-29)},
         "                  0.315000000000000000000000000000E+02, matrix MaxAbs"},
        {"(f50.30,','              )", {Q(31.5, 1.0e-29)}, "                 31.500000000000000000000000000010,"},
        {"(e54.30,', matrix MinAbs')", {Q(0.25)},
         "                  0.250000000000000000000000000000E+00, matrix MinAbs"},
        {"(f36.3,', :Matrix - biggest integer- decimal')", {Q(729)},
         "                             729.000, :Matrix - biggest integer- decimal"},
        {"(f36.3,,', :storage space needed- i*1,i*2,i*4,i*8')", {Q(2520)},
         "                            2520.000, :storage space needed- i*1,i*2,i*4,i*8"},
        {"(f36.3,,', :storage space needed- i*1,i*2,i*4,i*8') ", {Q(1)},
         "                               1.000, :storage space needed- i*1,i*2,i*4,i*8"},
        {"( i19,', :decimal places used')", {I(9)}, "                  9, :decimal places used"},
        {"( i19,', : digits recommended w/`.`')", {I(5)}, "                  5, : digits recommended w/`.`"},
        // The inversion and its accuracy.
        {"(e54.30,', :Determinant' )", {Q(64)},
         "                  0.640000000000000000000000000000E+02, :Determinant"},
        {"(f50.30,','              )", {Q(64)}, "                 64.000000000000000000000000000000,"},
        {"(e54.30,', :Determinant' )", {Q(0.0)},
         "                  0.000000000000000000000000000000E+00, :Determinant"},
        {"(e12.3,', :AbsMax r*16 inversion error in [Coe*Pow-I]')", {Q(0.653e-30)},
         "   0.653E-30, :AbsMax r*16 inversion error in [Coe*Pow-I]"},
        {"(e12.3,', :AbsMax r*16 inversion error in [Coe*Pow-I]')", {Q(0.0)},
         "   0.000E+00, :AbsMax r*16 inversion error in [Coe*Pow-I]"},
        {"('Pseudoinverse result. Missed ',i6,' dimensions')", {I(1)},
         "Pseudoinverse result. Missed      1 dimensions"},
        // The layout of the binary file.
        {"(i12,', i* 4 nVT       -Number of independent variables  fixed size' )", {I(4)},
         "           4, i* 4 nVT       -Number of independent variables  fixed size"},
        {"(i12,', i* 4 nOrdMax   -Highest order variable             `    `'   )", {I(4)},
         "           4, i* 4 nOrdMax   -Highest order variable             `    `"},
        {"(i12,', i* 4 nCT       -Number of polynomial coefficients  `    `'   )", {I(4)},
         "           4, i* 4 nCT       -Number of polynomial coefficients  `    `"},
        {"(i12,', i* 4 nOrd(20)  -Order of each variable             `    `'   )", {I(40)},
         "          40, i* 4 nOrd(20)  -Order of each variable             `    `"},
        {"(i12,', i* 4 iPolyClass-=1:exact, =2:unscaled              `    `'   )", {I(4)},
         "           4, i* 4 iPolyClass-=1:exact, =2:unscaled              `    `"},
        {"(i12,', i* 4 iCoeDigits- +***. <-count                     `    `'   )", {I(4)},
         "           4, i* 4 iCoeDigits- +***. <-count                     `    `"},
        {"(i12,', i* 4 iCoeDeciPl-number of digits after .           `    `'   )", {I(4)},
         "           4, i* 4 iCoeDeciPl-number of digits after .           `    `"},
        {"(i12,', r*16 CoeDiv           -Coe[,] dividing factor      `    `'   )", {I(16)},
         "          16, r*16 CoeDiv           -Coe[,] dividing factor      `    `"},
        {"(i12,', r*16 CoeMaxScaled     -AbsMax Coe[,]               `    `'   )", {I(16)},
         "          16, r*16 CoeMaxScaled     -AbsMax Coe[,]               `    `"},
        {"(i12,', i* 4 iPowDigits- +***. <-count                     `    `'   )", {I(4)},
         "           4, i* 4 iPowDigits- +***. <-count                     `    `"},
        {"(i12,', i* 4 iPowDeciPl-number of digits after .           `    `'   )", {I(4)},
         "           4, i* 4 iPowDeciPl-number of digits after .           `    `"},
        {"(i12,', r*16 PowDiv           -Pow[,] dividing factor      `    `'   )", {I(16)},
         "          16, r*16 PowDiv           -Pow[,] dividing factor      `    `"},
        {"(i12,', r*16 PowMaxScaled     -AbsMax Pow[,]               `    `'   )", {I(16)},
         "          16, r*16 PowMaxScaled     -AbsMax Pow[,]               `    `"},
        {"(i12,', r*16 X[0:nOrdMax,nVT] -Variable values to use    allocated'  )", {I(112)},
         "         112, r*16 X[0:nOrdMax,nVT] -Variable values to use    allocated"},
        {"(i12,', i* 4 nVnC[nVT   ,nCT] -Values combinations sequence  `'      )", {I(28)},
         "          28, i* 4 nVnC[nVT   ,nCT] -Values combinations sequence  `"},
        {"(i12,', r*16 Coe[ nCT   ,nCT] -The coefficients solver       `'      )", {I(784)},
         "         784, r*16 Coe[ nCT   ,nCT] -The coefficients solver       `"},
        {"(i12,', r*16 Pow[ nCT   ,nCT]      Coe[,] = inverse(Pow[,])  `'      )", {I(784)},
         "         784, r*16 Pow[ nCT   ,nCT]      Coe[,] = inverse(Pow[,])  `"},
        {"(i12,', Total Bytes')", {I(1844)}, "        1844, Total Bytes"},
        {"(f15.3,12x,':write-time-minutes ballpark')", {Q(0.0)},
         "          0.000            :write-time-minutes ballpark"},
        {"(f15.3,',:TEC- measured matrix coefficients per minute')", {Q(123456.7891)},
         "     123456.789,:TEC- measured matrix coefficients per minute"},
        {"(f15.3,',:TEC- measured matrix coefficients per minute')", {Q(1.0 / 0.0)},
         "            INF,:TEC- measured matrix coefficients per minute"},
        {"(f15.3,',:TEC- measured matrix coefficients per minute')", {Q(1.0e20)},
         "***************,:TEC- measured matrix coefficients per minute"},
        // Clock stamps.
        {"( i4,'.',i2.2,'.',i2.2,'.',i2.2,i2.2,'.',i2.2'.',i3.3)",
         {I(2024), I(3), I(15), I(14), I(30), I(25), I(123)}, "2024.03.15.1430.25.123"},
        {"( i4,'.',i2.2,'.',i2.2,'.',i2.2,i2.2,'.',i2.2'.',i3.3)",
         {I(2025), I(12), I(1), I(0), I(0), I(0), I(7)}, "2025.12.01.0000.00.007"},
        {"( 8x,i2.2,'.',i2.2,i2.2,'.',i2.2'.',i3.3)", {I(0), I(0), I(3), I(25), I(500)},
         "        00.0003.25.500"},
        {"( 8x,i2.2,'.',i2.2,i2.2,'.',i2.2'.',i3.3)", {I(18), I(19), I(2), I(47), I(296)},
         "        18.1902.47.296"},
    };
    // The checks in this loop are of the non-fatal kind, so one run reports every row that differs
    // instead of stopping at the first.
    for (const report_format_case& c : cases) {
        // The span only borrows the row's items, which stay in place for the whole pass. A row
        // without items gives a span of length zero, which is valid input for the fixed texts.
        const formatted_record r =
            format_record(c.format, std::span<const format_item>(c.items.data(), c.items.size()));
        // Blanks count on both sides, so a field that is one column too narrow fails even if its
        // digits are right. The format is added to the message because the text alone may not tell
        // which row failed.
        EXPECT_EQ(r.text, c.expected) << c.format;
        // Needed beside the text check because two formats can give the same text: ('*'\) and ('*'
        // ) both produce one asterisk, and only this flag tells them apart.
        EXPECT_EQ(r.line_open, c.line_open) << c.format;
        // No record may be longer than 80 characters; exactly 80 still passes. This also guards
        // the table itself, since an expected text that is too long could match the output and
        // pass the first check.
        EXPECT_LE(r.text.size(), 80u) << c.format;
    }
}

// Covers the opposite direction, from text to values: a clock stamp split by column, then an input
// line that is first read as characters and afterwards read again for its leading digit.
TEST(ReportFormats, ReadFormatsOfTheProgram) {
    // One target for each integer field: i4, i2, i2, two from 2i2, i2 and i3 make seven. The
    // pointers below must keep this order because fields are matched to them by position.
    std::int32_t v[7] = {};
    // Fields are cut by column and not by separator. i4 takes 2024, each 1x skips a dot, 2i2
    // splits 2350 into 23 and 50, and i3 takes the last three digits. Leading zeros do not change
    // the base, so 03 reads as 3.
    read_internal("2024.03.15.2350.00.000", "(i4,1x,i2,1x,i2,1x,2i2,1x,i2,1x,i3)",
                  {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]});
    // Comparing the seven values as one vector makes a failure print them all, which shows at once
    // whether the columns have shifted.
    EXPECT_EQ(std::vector<std::int32_t>(v, v + 7), std::vector<std::int32_t>({2024, 3, 15, 23, 50, 0, 0}));

    // Left without initial values on purpose of the check below: all 80 characters have to come
    // from the read.
    std::array<char, 80> line;
    // The source has 5 characters but a80 asks for 80, so the missing 75 are filled with blanks
    // instead of being treated as an error.
    read_internal("2 2,4", "(a80)", {std::span<char>(line)});
    // The length is given explicitly because the array has no terminating null.
    EXPECT_EQ(std::string(line.data(), 80), "2 2,4" + blanks(75));
    // A one-column field cannot yield -1, so this start value would reveal a read that stored
    // nothing.
    std::int32_t code = -1;
    // i1 looks at the first column only. From "2 2,4" it takes the 2 and ignores the rest of the
    // line, including the second number and the comma.
    read_internal(std::string_view(line.data(), 80), "(i1)", {&code});
    EXPECT_EQ(code, 2);
}

}  // namespace
}  // namespace tavrick
