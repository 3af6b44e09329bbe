/*
 * Checks the formatted writes and reads of a Fortran-like record layer. A format string and a list
 * of items go through format_record, which returns the text, an error and a flag for a line left
 * open; format_into and list_into put the text into a fixed buffer, and read_record takes a record
 * apart into typed targets. These report a failure as a reason, while write_internal,
 * write_internal_list and read_internal end the process on one. The small helpers build items and
 * expected strings, so most tests are tables of format, value and exact output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "run/report/numeric_edit.hpp"
#include "run/report/record_format.hpp"

namespace tavrick {
namespace {

format_item I(std::int64_t v) { return format_item{v}; }
format_item Q(double hi, double lo = 0.0) { return format_item{quad{hi, lo}}; }
format_item S(std::string_view s) { return format_item{s}; }

formatted_record run(std::string_view format, std::vector<format_item> items) {
    return format_record(format, std::span<const format_item>(items.data(), items.size()));
}
// Drops the error and the line_open flag; tests that need either of them call run instead.
std::string text(std::string_view format, std::vector<format_item> items = {}) {
    return run(format, std::move(items)).text;
}
std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string zeros(std::size_t n) { return std::string(n, '0'); }

struct field_case {
    const char* format;
    format_item item;
    std::string expected;
};

// Each case formats a single item, so its format has one data element.
void expect_fields(const std::vector<field_case>& cases) {
    for (const field_case& c : cases) {
        EXPECT_EQ(text(c.format, {c.item}), c.expected) << c.format;
    }
}

// In iw.m, m is the least number of digits and the sign comes on top of it: -5 needs three
// characters under i3.2 and gives "-05", but does not fit i2.2. A value that does not fit fills
// the whole field with asterisks. The smallest 64-bit integer has 19 digits and a sign, so i19
// overflows and i20 just holds it.
TEST(IntegerField, WidthMinimumDigitsSignAndOverflow) {
    expect_fields({
        {"(i2.2)", I(5), "05"},
        {"(i3.3)", I(7), "007"},
        {"(i2.2)", I(100), "**"},
        {"(i13)", I(-7), blanks(11) + "-7"},
        {"(i1)", I(9), "9"},
        {"(i1)", I(10), "*"},
        {"(i1)", I(-1), "*"},
        {"(i2)", I(-1), "-1"},
        {"(i3.2)", I(-5), "-05"},
        {"(i2.2)", I(-5), "**"},
        {"(i6)", I(0), "     0"},
        {"(i12)", I(2147483647), "  2147483647"},
        {"(i12)", I(-2147483648LL), " -2147483648"},
        {"(i19)", I(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {"(i19)", I(std::numeric_limits<std::int64_t>::min()), "*******************"},
        {"(i20)", I(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
    });
}

// Digits are rounded, not cut, and an exact tie goes away from zero: -5.25 with one decimal gives
// -5.3. Rounding can lengthen the number, as 9.96 becomes 10.0. The zero before the point is given
// up when the field is tight, so -0.25 still fits f4.2 as "-.25". 1.0e12 with one decimal needs 15
// characters and turns f13.1 into asterisks.
TEST(FixedField, Examples) {
    expect_fields({
        {"(f15.3)", Q(208408), blanks(5) + "208408.000"},
        {"(f13.1)", Q(208408), blanks(5) + "208408.0"},
        {"(f17.3)", Q(0.25), blanks(12) + "0.250"},
        {"(f15.3)", Q(0.0005), blanks(10) + "0.001"},
        {"(f15.3)", Q(0.0004), blanks(10) + "0.000"},
        {"(f13.1)", Q(-5.25), blanks(9) + "-5.3"},
        {"(f5.1)", Q(9.96), " 10.0"},
        {"(f6.2)", Q(0.999), "  1.00"},
        {"(f4.2)", Q(-0.25), "-.25"},
        {"(f13.1)", Q(1.0e12), std::string(13, '*')},
        {"(f50.30)", Q(1.5), blanks(18) + "1.5" + zeros(29)},
    });
}

TEST(FixedField, EdgesOfTheLayout) {
    expect_fields({
        // Exactly enough room: no blank before the integer digits.
        {"(f5.1)", Q(123.4), "123.4"},
        {"(f5.1)", Q(-23.4), "-23.4"},
        {"(f5.1)", Q(-123.4), "*****"},
        // No room for the leading zero: it is left out.
        {"(f4.2)", Q(0.25), "0.25"},
        {"(f3.2)", Q(0.25), ".25"},
        {"(f3.2)", Q(-0.25), "***"},
        // Rounding carries into a new integer digit.
        {"(f4.1)", Q(99.96), "****"},
        {"(f5.1)", Q(99.96), "100.0"},
        // A value too small for any digit to show is zero; a negative one keeps its sign.
        {"(f13.1)", Q(1.0e-40), blanks(10) + "0.0"},
        {"(f13.1)", Q(-1.0e-40), blanks(9) + "-0.0"},
        {"(f6.3)", Q(0.00096), " 0.001"},
        {"(f17.3)", Q(0.0), blanks(12) + "0.000"},
        {"(f15.3)", Q(-0.0), blanks(10) + "0.000"},
        // Small values keep leading zeros after the point.
        {"(f50.30)", format_item{quad_div(quad{1024.0, 0.0}, quad{1.0e10, 0.0})},
         blanks(18) + "0.000000102400000000000000000000"},
        {"(f36.3)", Q(1491.9704861111111), blanks(28) + "1491.970"},
    });
}

TEST(FixedField, DigitsBeyondTheThirtyFourthAreZeros) {
    // 5 integer digits and 30 decimals: 35 digit positions, the last beyond
    // the 34 generated digits.
    const quad v{12345.678901234567, 1.0e-13 / 3.0};
    // The expected digits come from the generator itself, so this test checks their placement in
    // the field and not their values.
    const quad_digit_string ds = quad_digits(v, 30, true);
    const std::string s = text("(f50.30)", {format_item{v}});
    ASSERT_EQ(s.size(), 50u);
    EXPECT_EQ(s.substr(0, 14), blanks(14));
    EXPECT_EQ(s.substr(14, 5), std::string(ds.digits, 5));
    EXPECT_EQ(s[19], '.');
    // The 5 integer digits leave 29 of the 34 for the decimals; the thirtieth decimal is the
    // filler zero checked below.
    EXPECT_EQ(s.substr(20, 29), std::string(ds.digits + 5, 29));
    EXPECT_EQ(s[49], '0');
}

// The mantissa is written as 0.ddd, so its exponent is one higher than in the usual notation:
// 1.234567e-25 prints as 0.123E-24. A three-digit exponent takes the place of the E, as in
// 0.100-149. Rounding may carry into the exponent: 9.9996 is 0.99996E+01, which rounds up to
// 0.100E+02.
TEST(ExponentField, Examples) {
    expect_fields({
        {"(e12.3)", Q(1.234567e-25), blanks(3) + "0.123E-24"},
        {"(e12.3)", Q(0.0), blanks(3) + "0.000E+00"},
        {"(e12.3)", Q(-1.5), blanks(2) + "-0.150E+01"},
        {"(e12.3)", Q(9.9996), blanks(3) + "0.100E+02"},
        {"(e12.3)", Q(1.0e-150), blanks(3) + "0.100-149"},
        {"(e12.3)", Q(2.5e200), blanks(3) + "0.250+201"},
        {"(e54.30)", Q(123), blanks(18) + "0.123" + zeros(27) + "E+03"},
        {"(e54.30)", format_item{quad_powi(quad{10.0, 0.0}, -150)}, blanks(18) + "0.1" + zeros(29) + "-149"},
    });
}

// With three decimals the form without the leading zero takes 8 characters, or 9 with a minus
// sign; one column less gives asterisks. The form of the exponent follows the printed value, not
// the input: 1.0e99 prints with exponent +100 and loses its E, while 1.0e-100 prints with -99 and
// keeps it.
TEST(ExponentField, EdgesOfTheLayout) {
    expect_fields({
        {"(e9.3)", Q(1.5), "0.150E+01"},
        {"(e8.3)", Q(1.5), ".150E+01"},
        {"(e7.3)", Q(1.5), "*******"},
        {"(e9.3)", Q(-1.5), "-.150E+01"},
        {"(e8.3)", Q(-1.5), "********"},
        {"(e12.3)", Q(1.0e99), blanks(3) + "0.100+100"},
        {"(e12.3)", Q(5.0e-100), blanks(3) + "0.500E-99"},
        {"(e12.3)", Q(1.0e-100), blanks(3) + "0.100E-99"},
        {"(e12.3)", Q(-0.0), blanks(3) + "0.000E+00"},
        {"(e12.3)", Q(0.653e-30), blanks(3) + "0.653E-30"},
    });
}

// The words are set to the right of the field, and the number of decimals has no effect on them.
// NaN is printed without a sign even when negated. A word that does not fit gives asterisks and is
// not shortened: "-INF" needs four columns.
TEST(RealField, InfinityAndNaN) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expect_fields({
        {"(f15.3)", Q(inf), blanks(12) + "INF"},
        {"(f15.3)", Q(-inf), blanks(11) + "-INF"},
        {"(f15.3)", Q(nan), blanks(12) + "NaN"},
        {"(e12.3)", Q(inf), blanks(9) + "INF"},
        {"(e12.3)", Q(-nan), blanks(9) + "NaN"},
        {"(f3.1)", Q(-inf), "***"},
        {"(f2.1)", Q(nan), "**"},
    });
}

TEST(RealField, ExtendedRealsPrintLikeQuads) {
    // 0.75 x 2^-500 is about 2.291e-151.
    const extended_real small{quad{0.75, 0.0}, -500};
    EXPECT_EQ(text("(e12.3)", {format_item{small}}), blanks(3) + "0.229-150");
    EXPECT_EQ(text("(f13.1)", {format_item{small}}), blanks(10) + "0.0");
    // The value is -0.5 * 2^4 = -8, which prints as -0.800E+01.
    const extended_real negative{quad{-0.5, 0.0}, 4};
    EXPECT_EQ(text("(e12.3)", {format_item{negative}}), blanks(2) + "-0.800E+01");
    // A zero mantissa makes the value zero whatever its exponent says.
    const extended_real zero{quad{0.0, 0.0}, 12345};
    EXPECT_EQ(text("(e12.3)", {format_item{zero}}), blanks(3) + "0.000E+00");
}

TEST(ExponentField, ExponentWidthLimits) {
    // Exponents that binary64 cannot reach, as an extended real may have them.
    real_for_edit v;
    // A 5 followed by zeros, with the exponent counted from a point before the first digit: the
    // value is 0.5 times ten to the exponent.
    std::memset(v.digits.digits, '0', sizeof v.digits.digits);
    v.digits.digits[0] = '5';
    struct limit_case {
        std::int32_t exponent;
        std::string e12_3;
        std::string f13_1;
    };
    // Three exponent digits are the most the E field can show, so 1000 and -1000 both give
    // asterisks, even though the second value is tiny. The fixed field has no such limit
    // downwards: a very small value simply prints as 0.0.
    for (const limit_case& c : {limit_case{999, "   0.500+999", std::string(13, '*')},
                                limit_case{-999, "   0.500-999", blanks(10) + "0.0"},
                                limit_case{1000, std::string(12, '*'), std::string(13, '*')},
                                limit_case{-1000, std::string(12, '*'), blanks(10) + "0.0"},
                                limit_case{-123456789, std::string(12, '*'), blanks(10) + "0.0"}}) {
        v.digits.exponent = c.exponent;
        EXPECT_EQ(edit_exponent(v, 12, 3), c.e12_3) << c.exponent;
        EXPECT_EQ(edit_fixed(v, 13, 1), c.f13_1) << c.exponent;
    }
}

// A short item is padded on the left and a long one keeps its first characters. Without a width
// the field is as long as the item.
TEST(AlphaField, WholeItemPaddedOrCut) {
    expect_fields({
        {"(a)", S("abc"), "abc"},
        {"(a3)", S("abc"), "abc"},
        {"(a5)", S("abc"), "  abc"},
        {"(a1)", S("abc"), "a"},
        {"(a1)", S(""), " "},
    });
}

// Two quotes in a row inside quoted text stand for one. Outside quotes, blanks and letter case do
// not matter, an empty element between commas is skipped, and whatever follows the closing
// parenthesis of the format is ignored. Inside quotes a comma or colon is plain text.
TEST(FormatString, QuotedTextAndSeparators) {
    EXPECT_EQ(text("('it''s `ok`')"), "it's `ok`");
    EXPECT_EQ(text("('')"), "");
    EXPECT_EQ(text("('')) "), "");
    EXPECT_EQ(text("(a1,\\)) ", {S("x")}), "x");
    EXPECT_EQ(text("(f36.3,,', :x')", {Q(1)}), blanks(31) + "1.000, :x");
    EXPECT_EQ(text("( i4,'.',i2.2'.')", {I(2024), I(3)}), "2024.03.");
    EXPECT_EQ(text("(  I 1 3 , ' x ' )", {I(5)}), blanks(12) + "5 x ");
    EXPECT_EQ(text("(2i2)", {I(1), I(2)}), " 1 2");
    EXPECT_EQ(text("(2('<',i1,'>'))", {I(1), I(2)}), "<1><2>");
    // Repeats multiply through the groups: each of the two passes prints one integer and two
    // dashes.
    EXPECT_EQ(text("(2(i1,2('-')))", {I(1), I(2)}), "1--2--");
}

// A position element only moves the column. Blanks appear once something is written behind it, so
// a trailing 3x adds nothing to the record.
TEST(FormatString, PositionElements) {
    EXPECT_EQ(text("(3x,'a')"), "   a");
    EXPECT_EQ(text("('a',3x)"), "a");
    EXPECT_EQ(text("(1x \\)"), "");
    EXPECT_EQ(text("('a',2x,'b',x,'c')"), "a  b c");
}

TEST(FormatString, ItemsRunningOut) {
    // Texts and positions go on until a data element, a colon or the end.
    EXPECT_EQ(text("(i6,','\\)", {I(5)}), "     5,");
    // The backslash sets a flag and adds no character to the text.
    EXPECT_TRUE(run("(i6,','\\)", {I(5)}).line_open);
    EXPECT_EQ(text("(i2,'a',i2,'b')", {I(1)}), " 1a");
    EXPECT_EQ(text("(i2,'a',:,'b')", {I(1)}), " 1a");
    EXPECT_EQ(text("(i2,:,'a')", {I(1), }), " 1");
    EXPECT_EQ(text("(i2,'a',:'b',i2)", {I(1), I(2)}), " 1ab 2");
    // The repeat count of 79 is an upper limit: the colon ends the record once the third item is
    // printed.
    EXPECT_EQ(text("('=',28x,79(a1,:))", {S("P"), S("C"), S("o")}), std::string("=") + blanks(28) + "PCo");
    // With no items the record stops at a1, and the 28 columns moved before it leave no blanks.
    EXPECT_EQ(text("('=',28x,79(a1,:))"), "=");
    EXPECT_EQ(text("(i6,','\\)"), "");
    // The record ends at i6 for want of an item, so the backslash behind it is not reached and the
    // line is not left open.
    EXPECT_FALSE(run("(i6,','\\)", {}).line_open);
    // A backslash after the last item is still processed.
    EXPECT_TRUE(run("(a1,\\)", {S("z")}).line_open);
    EXPECT_FALSE(run("('*' )", {}).line_open);
    EXPECT_TRUE(run("('*'\\)", {}).line_open);
}

// A format that cannot be applied comes back as an error with its reason; the
// statement then fails (see the death tests below).
TEST(FormatErrors, MisuseIsReturnedWithItsReason) {
    struct misuse_case {
        const char* format;
        std::vector<format_item> items;
        const char* reason;
    };
    // Errors about items count them from one, and errors about the format quote it as it was
    // given. The missing parenthesis of "(i2" is reported although no item is passed, so the
    // format is checked beyond the point where its output would end.
    const std::vector<misuse_case> cases = {
        {"(i2)", {I(1), I(2)}, "more items than the format has data elements for"},
        {"(i2)", {Q(1.0)}, "item 1 is not an integer for an I field"},
        {"(i2,f5.1)", {I(1), I(1)}, "item 2 is not a real for an F or E field"},
        {"(a1)", {I(1)}, "item 1 is not a character item for an A field"},
        {"(i2", {}, "bad format \"(i2\": missing ')'"},
        {"i2", {}, "bad format \"i2\": a format must begin with '('"},
        {"(q2)", {}, "bad format \"(q2)\": unexpected character 'q' in a format"},
        {"('abc)", {}, "bad format \"('abc)\": quoted text without its closing quote"},
        {"(0i2)", {}, "bad format \"(0i2)\": a repeat count of zero"},
        {"(0I2)", {}, "bad format \"(0I2)\": a repeat count of zero"},
    };
    for (const misuse_case& c : cases) {
        const formatted_record r = run(c.format, c.items);
        EXPECT_EQ(r.error.reason, c.reason) << c.format;
    }
    // The same format with one matching item succeeds, so the errors above come from the misuse.
    EXPECT_FALSE(run("(i2)", {I(1)}).error.failed());
}

// A colon ends the record once the items are used up, before any text that
// follows it; with items left it does nothing.
TEST(RecordFormat, ColonStopsOnlyWhenTheItemsAreUsedUp) {
    EXPECT_EQ(run("(i2,:,' end')", {I(1)}).text, " 1");
    EXPECT_EQ(run("(i2,:,' and',i2)", {I(1), I(2)}).text, " 1 and 2");
}

// Groups nest twenty deep inside the format's own parentheses, not deeper.
TEST(FormatErrors, GroupsNestTwentyDeep) {
    // The result has depth + 1 opening parentheses, because the outer pair belongs to the format
    // and is not counted as a group.
    const auto nested = [](int depth) {
        return "(" + std::string(static_cast<std::size_t>(depth), '(') + "i2" +
               std::string(static_cast<std::size_t>(depth), ')') + ")";
    };
    EXPECT_EQ(run(nested(20), {I(7)}).text, " 7");
    EXPECT_EQ(run(nested(21), {I(7)}).error.reason,
              "bad format \"" + nested(21) + "\": groups nested too deeply");
}

// The buffer keeps its # marks after both failures, so the length is checked before any character
// is stored. A record of exactly the buffer's length is accepted.
TEST(FormatErrors, RecordLongerThanTheBufferLeavesItUnchanged) {
    std::array<char, 4> small;
    small.fill('#');
    const format_item one = I(1);
    EXPECT_EQ(format_into(small, "(i5)", std::span(&one, 1)).reason, "the record is longer than its buffer");
    // The list-directed form puts a blank in front, so four characters of text need five.
    EXPECT_EQ(list_into(small, "abcd").reason, "the record is longer than its buffer");
    EXPECT_EQ(std::string(small.data(), 4), "####");
    EXPECT_FALSE(format_into(small, "(i4)", std::span(&one, 1)).failed());
    EXPECT_EQ(std::string(small.data(), 4), "   1");
}

TEST(InternalWrite, FillsFromColumnOneAndPadsWithBlanks) {
    line80 cl;
    cl.fill('#');
    // The backslash has no effect on an internal write: the rest of the buffer is still filled
    // with blanks.
    write_internal(cl, "(i6,','\\)", {I(5)});
    EXPECT_EQ(std::string(cl.data(), cl.size()), blanks(5) + "5," + blanks(73));

    cl.fill('#');
    write_internal(cl, "('')");
    EXPECT_EQ(std::string(cl.data(), cl.size()), blanks(80));

    // The array starts without values and is exactly as long as the record, six letters and one
    // digit, so every character compared must come from the write.
    std::array<char, 7> name;
    const std::int32_t nvt = 4;  // a plain 32-bit value is an integer item too
    write_internal(name, "('PCoesE',i1,\\)", {nvt});
    EXPECT_EQ(std::string(name.data(), name.size()), "PCoesE4");
}

TEST(InternalWrite, ListDirectedAndAssignment) {
    line80 cl;
    cl.fill('#');
    // With the leading blank, 79 characters fill the 80 columns exactly; this is the longest text
    // that fits.
    const std::string name79(79, 'n');
    write_internal_list(cl, name79);
    EXPECT_EQ(std::string(cl.data(), cl.size()), " " + name79);

    write_internal_list(cl, "PCoesE16.bin");
    EXPECT_EQ(std::string(cl.data(), cl.size()), " PCoesE16.bin" + blanks(67));

    assign_text(cl, "Values  #");
    EXPECT_EQ(std::string(cl.data(), cl.size()), "Values  #" + blanks(71));
    assign_text(cl, "");
    EXPECT_EQ(std::string(cl.data(), cl.size()), blanks(80));
    std::array<char, 3> small;
    // An assignment cuts text that is too long, where the write statements fail, and it adds no
    // leading blank.
    assign_text(small, "abcdef");
    EXPECT_EQ(std::string(small.data(), 3), "abc");
}

TEST(InternalRead, StampIntoSevenIntegers) {
    // Each 1x steps over a dot, and 2i2 splits 1430 into 14 and 30 with nothing between them. The
    // targets start at -1, a value absent from the expected list, so one that is not filled shows
    // up.
    std::int32_t y = -1, mo = -1, d = -1, h = -1, mi = -1, s = -1, ms = -1;
    read_internal("2024.03.15.1430.25.123", "(i4,1x,i2,1x,i2,1x,2i2,1x,i2,1x,i3)",
                  {&y, &mo, &d, &h, &mi, &s, &ms});
    EXPECT_EQ(std::vector<std::int32_t>({y, mo, d, h, mi, s, ms}),
              std::vector<std::int32_t>({2024, 3, 15, 14, 30, 25, 123}));
}

// Blanks inside a field are ignored, so "1 2" reads as 12. A field that is blank, missing or only
// a sign reads as 0, which differs from the free-form reader, where an empty record or a lone sign
// fails. The width limits what is taken: i1 reads only the 1 of "12".
TEST(InternalRead, IntegerFields) {
    struct read_case {
        const char* record;
        const char* format;
        std::int32_t expected;
    };
    const std::vector<read_case> cases = {
        {"7", "(i1)", 7},       {"0", "(i1)", 0},      {" ", "(i1)", 0},
        {"\t", "(i1)", 0},      {"+", "(i1)", 0},      {"-", "(i1)", 0},
        {"", "(i1)", 0},        {"12", "(i1)", 1},     {"  -12", "(i5)", -12},
        {" +42 ", "(i5)", 42},  {"   ", "(i3)", 0},    {"1 2", "(i3)", 12},
        {"ab5", "(2x,i1)", 5},  {"-2147483648", "(i11)", -2147483648LL},
    };
    for (const read_case& c : cases) {
        std::int32_t v = -99;
        read_internal(c.record, c.format, {&v});
        EXPECT_EQ(v, c.expected) << '"' << c.record << "\" " << c.format;
    }
}

// A record shorter than the field is filled up with blanks, and characters beyond the field are
// left unread. When field and target differ in length, a wide field keeps its last characters and
// a narrow one is padded on the right, whereas output keeps the first characters and pads on the
// left.
TEST(InternalRead, AlphaFields) {
    std::array<char, 80> line;
    line.fill('#');
    read_internal("1 4", "(a80)", {std::span<char>(line)});
    EXPECT_EQ(std::string(line.data(), 80), "1 4" + blanks(77));

    const std::string long_line = std::string(80, 'a') + "tail";
    read_internal(long_line, "(a80)", {std::span<char>(line)});
    EXPECT_EQ(std::string(line.data(), 80), std::string(80, 'a'));

    std::array<char, 3> v3;
    read_internal("abcde", "(a5)", {std::span<char>(v3)});  // the rightmost characters
    EXPECT_EQ(std::string(v3.data(), 3), "cde");
    read_internal("abcde", "(a2)", {std::span<char>(v3)});  // padded with blanks
    EXPECT_EQ(std::string(v3.data(), 3), "ab ");
}

// A sign is accepted only before the digits, and a value must fit 32 bits: 2147483648 is one too
// large. The reason quotes the field that failed, not the whole record.
TEST(InternalRead, MalformedFieldIsReturnedWithItsReason) {
    struct bad_case {
        const char* record;
        const char* format;
        const char* reason;
    };
    const std::vector<bad_case> cases = {
        {"a", "(i1)", "'a' is not an integer"},
        {"x", "(i1)", "'x' is not an integer"},
        {".", "(i1)", "'.' is not an integer"},
        {"*", "(i1)", "'*' is not an integer"},
        {"/", "(i1)", "'/' is not an integer"},
        {"1-2", "(i3)", "'1-2' is not an integer"},
        {"99999999999", "(i11)", "'99999999999' is out of the integer range"},
        {"2147483648", "(i10)", "'2147483648' is out of the integer range"},
        {"1", "(f3.1)", "the format has an element a read cannot use"},
        {"1", "(i1", "bad format \"(i1\": missing ')'"},
    };
    for (const bad_case& c : cases) {
        std::int32_t v = 0;
        const read_target target = &v;
        EXPECT_EQ(read_record(c.record, c.format, std::span(&target, 1)).reason, c.reason) << c.record;
    }
    // The fields before the malformed one have their values; a format with
    // fewer fields than targets fails.
    std::int32_t a = 0, b = 0;
    const read_target targets[] = {&a, &b};
    EXPECT_EQ(read_record("7x", "(i1,i1)", targets).reason, "'x' is not an integer");
    EXPECT_EQ(a, 7);
    // One field for two targets gives this reason even though the record still has a character
    // left.
    EXPECT_EQ(read_record("12", "(i1)", targets).reason, "the record is too short");
    std::array<char, 2> chars;
    // The kind of the target is checked against the element, so digits do not help when the target
    // holds characters.
    const read_target wrong[] = {std::span<char>(chars)};
    EXPECT_EQ(read_record("12", "(i2)", wrong).reason, "an I field needs an integer");
}

// The statements apply the failure once: a message naming the statement and
// the internal file on standard error, exit status 255.
TEST(InternalStatementDeath, AFailedStatementEndsTheRun) {
    // Four characters are too few for the five-column integer, and also for "abcd" with its
    // leading blank. Each statement runs in a child process of the test, so ending it does not
    // stop the checks that follow.
    std::array<char, 4> small;
    EXPECT_EXIT(write_internal(small, "(i5)", {I(1)}), ::testing::ExitedWithCode(255),
                "^Tavrick: write statement on an internal file failed: the record is longer than its buffer\n$");
    EXPECT_EXIT(write_internal_list(small, "abcd"), ::testing::ExitedWithCode(255),
                "^Tavrick: list-directed write statement on an internal file failed: the record is longer");
    EXPECT_EXIT(write_internal(small, "(q2)"), ::testing::ExitedWithCode(255), "write statement.*bad format");
    std::int32_t v = 0;
    EXPECT_EXIT(read_internal("x", "(i1)", {&v}), ::testing::ExitedWithCode(255),
                "^Tavrick: read statement on an internal file failed: 'x' is not an integer\n$");
}

}  // namespace
}  // namespace tavrick
