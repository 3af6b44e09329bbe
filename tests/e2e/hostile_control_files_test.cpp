// Hostile control files, each run as a user runs the program: in an empty
// folder holding only that Tavrick.ini, standard input closed. Every case
// ends in one of three ways: a complete run with its binary file, a failed
// read of the control file (exit -1, a message on standard error, nothing
// after "... opening it now..."), or a workspace allocation that cannot be
// had (the array's message on the monitor, exit 0, nothing on standard error).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/run_outcome.hpp"
#include "support/sanitizer.hpp"

namespace tavrick::testing {
namespace {

using namespace std::string_literals;

// Feeds the program odd, damaged or oversized control files and checks that each run ends in the
// way its table entry names. Three functions build the tables, one per ending, and a shared
// routine writes the file, runs the program, picks the check that fits the ending and compares the
// folder's contents. Two further tests need a different setup: one limits the address space of the
// run, the other replaces the control file with something that cannot be read. Control files are
// held as strings with a length, because several contain NUL bytes.
const std::string nul(1, '\0');

// What a complete run should leave as its binary file. The three numbers give the expected size,
// and terms is the product of (order + 1) over the variables: orders 4, 2 and 6 give 5 * 3 * 7 =
// 105. In the names used here the E is followed by the number of variables and then their orders,
// so that case is PCoesE3426.bin.
struct bin_file {
    const char* name = "";  // '?' matches any one character
    long variables, highest_order, terms;
};

enum class ending { complete, failed_read, failed_allocation };

// One control file and the result it must give. The members after outcome have defaults, so a
// failed read is listed with three values, while a failed allocation has to pass two empty braces
// to reach its message.
struct hostile_case {
    const char* name;
    std::string control_file;
    ending outcome;
    bin_file bin{};                         // complete runs
    std::vector<std::string> report_lines{};  // lines the report must hold
    std::string allocation_message{};       // failed allocations
};

// Compares the whole name, so lengths must agree: PCoesE?2200000000.bin accepts only names of 21
// characters. The wildcard serves the run with ten variables, whose count is not pinned to a
// particular character.
bool name_matches(std::string_view pattern, const std::string& name) {
    if (pattern.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (pattern[i] != '?' && pattern[i] != name[i]) return false;
    return true;
}

// The report line that shows the variable count after correction, with the number right-aligned in
// six columns: 10 gives four blanks and "10". The number may take at most six characters, because
// the padding is an unsigned subtraction that would wrap around.
const std::string nvt_line(int n) {
    std::string s = std::to_string(n);
    return std::string(6 - s.size(), ' ') + s + ",:1 nVT             -independent variables";
}

// Expected when no TEC value was accepted, either because there was no such line or because its
// value was ignored. The number is right-aligned in 13 columns after the equals sign, which is why
// a value too wide for the field shows as 13 asterisks.
const std::string tec_line_default = "=     208408.0";
// Expected when the value read is below 1000, as with 500, or with a slash that leaves it at 0.
const std::string tec_line_floor = "=     200000.0";

// The result when no input line takes effect: four variables of orders 2, 2, 0 and 0, hence 3 * 3
// * 1 * 1 = 9 terms.
const bin_file defaults_bin{"PCoesE42200.bin", 4, 2, 9};
const bin_file one_order_two{"PCoesE12.bin", 1, 2, 3};
const bin_file two_orders_two{"PCoesE222.bin", 2, 2, 9};

std::string long_blanks(std::size_t n) { return std::string(n, ' '); }

// The pieces of a control file one after another.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string s;
    // Appending a view copies by its length, so NUL bytes inside a piece survive. The result owns
    // its text, so temporaries such as long_blanks(200) can be passed. A literal that itself
    // contains NUL must come as a view with an explicit length, or it would be cut at the first
    // one.
    for (const std::string_view p : pieces) s.append(p);
    return s;
}

// Inputs that are strange but accepted, with the values the program settles on. Counts outside the
// range are pulled in: -5 gives one variable and 2147483647 gives ten. Where an orders line leaves
// a value empty or a slash ends it early, that order comes out as 2, so "2 4,,6" gives 4, 2, 6.
// This holds for the third and fourth orders too, although they are 0 when there is no orders
// line: "2 /" yields E42222, not E42200.
std::vector<hostile_case> complete_cases() {
    // In the entry cut at column 80, "1 " and 77 blanks fill 79 columns, so of 2999 only the 2 is
    // read and the count is two. The entries with a sign or a tab in column 1 put "1 1" after the
    // end line: if it were still read, the count would be 1 instead of the default 4.
    return {
        {"mixed_crlf_and_lf", "1 2\r\n2 2,4\n3 1\r\n0\r\n", ending::complete,
         {"PCoesE224.bin", 2, 4, 15}, {nvt_line(2)}},
        {"plus_in_column_1_ends_the_inputs", "+ 3\n1 1\n", ending::complete, defaults_bin, {nvt_line(4)}},
        {"minus_in_column_1_ends_the_inputs", "-\n1 1\n", ending::complete, defaults_bin, {}},
        {"tab_in_column_1_ends_the_inputs", "\t1 3\n1 1\n", ending::complete, defaults_bin, {}},
        {"crlf_empty_first_line", "\r\n1 1\r\n", ending::complete, defaults_bin, {}},
        {"text_beyond_column_80_is_ignored",
         joined({"1 2", long_blanks(200), "x!x\n2 2 2", long_blanks(80), "@@@\n0\n"}), ending::complete,
         two_orders_two, {nvt_line(2)}},
        {"value_cut_at_column_80", joined({"1 ", long_blanks(77), "2999\n2 4 4\n0\n"}), ending::complete,
         {"PCoesE244.bin", 2, 4, 25}, {nvt_line(2)}},
        {"huge_documentation_line_before_the_inputs", joined({"8", std::string(200000, 'z'), "\n1 1\n2 2\n0\n"}),
         ending::complete, one_order_two, {}},
        {"nul_in_column_2_is_never_read", joined({"1", nul, "1\n2 2\n0\n"}), ending::complete, one_order_two,
         {nvt_line(1)}},
        {"binary_data_after_the_end_line", joined({"1 1\n2 2\n0\n", std::string_view("\xff\xfe\x00\x01\x80", 5), "\n!!"}),
         ending::complete, one_order_two, {}},
        {"explicit_signs", "1 +1\n2 +2\n3 -7\n0\n", ending::complete, one_order_two, {}},
        {"negative_variable_count", "1 -5\n2 4\n0\n", ending::complete, {"PCoesE14.bin", 1, 4, 5}, {nvt_line(1)}},
        {"largest_32_bit_variable_count", "1 2147483647\n0\n", ending::complete,
         {"PCoesE?2200000000.bin", 10, 2, 9}, {nvt_line(10)}},
        {"smallest_32_bit_variable_count", "1 -2147483648\n2 2\n0\n", ending::complete, one_order_two,
         {nvt_line(1)}},
        {"repeat_group", "1 3\n2 3*4\n0\n", ending::complete, {"PCoesE3444.bin", 3, 4, 125}, {}},
        {"repeat_group_beyond_the_values_needed", "1 2\n2 5*2\n0\n", ending::complete, two_orders_two, {}},
        {"slash_in_every_line", "1 /\n2 /\n3 /\n4 /\n0\n", ending::complete,
         {"PCoesE42222.bin", 4, 2, 81}, {nvt_line(4), tec_line_floor}},
        {"slash_after_the_first_order", "1 2\n2 4/\n0\n", ending::complete, {"PCoesE242.bin", 2, 4, 15}, {}},
        {"comma_then_slash", "1 2\n2 4,/\n0\n", ending::complete, {"PCoesE242.bin", 2, 4, 15}, {}},
        {"slash_after_the_last_value_needed", "1 2\n2 4 6/7 x\n0\n", ending::complete,
         {"PCoesE246.bin", 2, 6, 35}, {}},
        {"empty_first_value", "1 2\n2 ,6\n0\n", ending::complete, {"PCoesE226.bin", 2, 6, 21}, {}},
        {"empty_values_only", "1 2\n2 ,,\n0\n", ending::complete, two_orders_two, {}},
        {"empty_middle_value", "1 3\n2 4,,6\n0\n", ending::complete, {"PCoesE3426.bin", 3, 6, 105}, {}},
        {"empty_last_value", "1 2\n2 4,,\n0\n", ending::complete, {"PCoesE242.bin", 2, 4, 15}, {}},
        {"slash_between_values", "1 3\n2 4/6\n0\n", ending::complete, {"PCoesE3422.bin", 3, 4, 45}, {}},
        {"empty_variable_count", "1 ,\n0\n", ending::complete, defaults_bin, {nvt_line(4)}},
        {"tec_with_letters_is_ignored", "4 abc\n0\n", ending::complete, defaults_bin, {tec_line_default}},
        {"tec_below_1000", "4 500\n0\n", ending::complete, defaults_bin, {tec_line_floor}},
        {"tec_beyond_binary64_is_ignored", "4 1e400\n0\n", ending::complete, defaults_bin, {tec_line_default}},
        {"tec_too_wide_for_its_field", "4 1e30\n0\n", ending::complete, defaults_bin, {"=*************"}},
        // A slash leaves the read value as it was (0 before any TEC line), and
        // a value below 1000 gives 200000; a TEC read before stays.
        {"tec_slash", "4 /\n0\n", ending::complete, defaults_bin, {tec_line_floor}},
        {"tec_slash_after_a_tec", "4 300000\n4 /\n0\n", ending::complete, defaults_bin, {"=     300000.0"}},
    };
}

// Inputs that must be refused. They mark the edge of what the accepted table allows: 2147483647
// and -2147483648 are read there, while one step further out fails here. An order counts as
// missing or bad only within the number of orders wanted, so the x in "2 2 4 6 x" matters because
// the default count is four.
std::vector<hostile_case> failed_read_cases() {
    // Literals with a byte escape are split before a digit that follows, as in "\xbf" "1 1", since
    // a hexadecimal escape would otherwise take the digit in.
    std::vector<hostile_case> cases = {
        {"empty_file", "", ending::failed_read},
        {"no_end_line", "1 1\n2 2\n", ending::failed_read},
        {"no_end_line_nor_last_line_end", "1 1\n2 2", ending::failed_read},
        {"only_skipped_lines", "8 a\n9 b\n5\n", ending::failed_read},
        {"not_an_integer_letter", "1 x\n0\n", ending::failed_read},
        {"not_an_integer_decimal", "1 1.5\n0\n", ending::failed_read},
        {"not_an_integer_exponent", "1 1e2\n0\n", ending::failed_read},
        {"not_an_integer_hex", "1 0x10\n0\n", ending::failed_read},
        {"not_an_integer_two_signs", "1 ++1\n0\n", ending::failed_read},
        {"not_an_integer_lone_sign", "1 +\n0\n", ending::failed_read},
        {"not_an_integer_trailing_sign", "1 1-\n0\n", ending::failed_read},
        {"class_in_words", "3 one\n0\n", ending::failed_read},
        {"fourth_order_not_an_integer", "2 2 4 6 x\n0\n", ending::failed_read},
        {"too_few_orders", "1 3\n2 2 4\n0\n", ending::failed_read},
        {"too_few_orders_for_the_default_count", "2 2,4,6\n0\n", ending::failed_read},
        {"empty_value_field", "1\n0\n", ending::failed_read},
        {"blank_value_field", "3   \n0\n", ending::failed_read},
        {"zero_repeat_count", "1 1\n2 0*4\n0\n", ending::failed_read},
        {"negative_repeat_count", "2 -1*4\n0\n", ending::failed_read},
        {"letter_repeat_count", "2 x*4\n0\n", ending::failed_read},
        {"missing_repeat_count", "2 *4\n0\n", ending::failed_read},
        {"decimal_repeat_count", "2 1.5*4\n0\n", ending::failed_read},
        {"repeat_of_a_letter", "2 2*x\n0\n", ending::failed_read},
        {"repeat_count_beyond_32_bits", "2 99999999999*2\n0\n", ending::failed_read},
        {"value_just_beyond_32_bits", "1 2147483648\n0\n", ending::failed_read},
        {"value_just_below_32_bits", "1 -2147483649\n0\n", ending::failed_read},
        {"value_of_twenty_digits", "1 99999999999999999999\n0\n", ending::failed_read},
        {"order_beyond_32_bits", "2 2 4 4294967298 2\n0\n", ending::failed_read},
        {"nul_after_a_value", joined({"1 2", nul, "\n0\n"}), ending::failed_read},
        {"cr_alone_is_no_line_end", "1 2\r2 2 2\r0\r", ending::failed_read},
        {"byte_order_mark", "\xef\xbb\xbf" "1 1\n0\n", ending::failed_read},
        {"binary_file", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), ending::failed_read},
    };
    // Every kind of character that is not a digit, a blank, a tab or a sign.
    const std::string bad_column_1[] = {"!", "x", "A", ".", "*", "/", ",", "#", "=", nul,
                                        "\x7f", "\xff", "\r", "\f", "\v", "\xc3\xa9"};
    // Both positions are tried, on the first line and after a good one, so the 16 strings add 32
    // cases. They share two names; the control file text shown in the trace tells them apart.
    for (const std::string& c : bad_column_1) {
        hostile_case h{"bad_column_1_character", joined({c, " 1\n0\n"}), ending::failed_read};
        cases.push_back(h);
        cases.push_back({"bad_column_1_character_on_a_later_line", joined({"1 1\n", c, " 1\n0\n"}), ending::failed_read});
    }
    return cases;
}

std::vector<hostile_case> failed_allocation_cases() {
    // Order 20 means 21 coefficients per variable. For five variables that is 21^5 = 4,084,101
    // terms: the table takes 4 * 5 times that, about 82 MB, but the matrix grows with the square
    // of the terms, to about 267 TB. The two entries therefore stop at different arrays and expect
    // different messages.
    return {
        // 4·10·21^10 bytes of term table: beyond any address space.
        {"ten_variables_of_order_20", "1 10\n2 10*20\n0\n", ending::failed_allocation, {}, {},
         "nVnC(nVT,nCT) alloc. error. `Enter` to exit."},
        // The term table fits (82 MB); 16·21^10 bytes of powers matrix do not.
        {"five_variables_of_order_20", "1 5\n2 5*20\n0\n", ending::failed_allocation, {}, {},
         "Pow(nCT,nCT) alloc. error. `Enter` to exit."},
    };
}

// Names a case in failure output together with its control file, with unprintable bytes as \xNN.
// The text is cut to 60 bytes because one case is more than 200,000 bytes long.
std::string describe(const hostile_case& h) {
    std::string shown;
    for (const char c : h.control_file.substr(0, 60)) {
        if (c >= 32 && c < 127) {
            shown += c;
        } else {
            char buf[8];
            // Without the cast, a byte above 0x7f would be negative where char is signed and would
            // print as eight hexadecimal digits, more than the buffer holds.
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
            shown += buf;
        }
    }
    return std::string(h.name) + " [" + shown + "]";
}

// Runs one case from start to end. A failed ASSERT leaves this function only, so the calling loop
// still goes on to the next case.
void run_case(const hostile_case& h) {
    SCOPED_TRACE(describe(h));
    temp_folder dir;
    write_file(dir.file("Tavrick.ini"), h.control_file);
    const run_result r = run_program(tavrick_exe(), dir.path());
    ASSERT_TRUE(file_exists(dir.file("PCoes.txt")));
    const std::string report = read_file(dir.file("PCoes.txt"));
    // These two files are expected after every ending; a complete run adds its binary file below.
    std::set<std::string> expected_names{"Tavrick.ini", "PCoes.txt"};

    switch (h.outcome) {
    case ending::failed_read:
        EXPECT_EQ(check_failed_read(r, report), "");
        break;
    case ending::failed_allocation:
        EXPECT_EQ(check_failed_allocation(r, report, h.allocation_message), "");
        break;
    case ending::complete: {
        EXPECT_EQ(check_complete_run(r, report), "");
        std::string bin_name;
        // Looks up the real name, because the expected one may hold a wildcard and the folder
        // comparison needs the exact name. If several names matched, the last would be taken and
        // the others would make that comparison fail.
        for (const std::string& n : folder_names(dir.path()))
            if (name_matches(h.bin.name, n)) bin_name = n;
        ASSERT_NE(bin_name, "") << "no binary file like " << h.bin.name;
        EXPECT_EQ(static_cast<long>(read_file(dir.file(bin_name)).size()),
                  binary_file_size(h.bin.variables, h.bin.highest_order, h.bin.terms));
        expected_names.insert(bin_name);
        break;
    }
    }
    const auto lines = crlf_lines(report);
    // Whole lines are compared, so blanks count. The tables for failed runs give no report lines,
    // which makes this loop do nothing for them.
    for (const std::string& expected : h.report_lines)
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << "missing: " << expected;
    // Exact equality also shows that a failed run left no binary file and that no run left an
    // extra file behind.
    EXPECT_EQ(folder_names(dir.path()), expected_names);
}

TEST(HostileControlFiles, CompleteRunsWithCorrectedInputs) {
    for (const hostile_case& h : complete_cases()) run_case(h);
}

TEST(HostileControlFiles, FailedReadsEndTheRunWithMinusOne) {
    for (const hostile_case& h : failed_read_cases()) run_case(h);
}

TEST(HostileControlFiles, SizesBeyondMemoryStopAtTheirArray) {
    for (const hostile_case& h : failed_allocation_cases()) run_case(h);
}

// A size that a machine could hold but this process may not: three variables
// of order 20 need 1.4 GB for the powers matrix, the limit allows 512 MB.
TEST(HostileControlFiles, AllocationFailsUnderAMemoryLimit) {
    if (address_sanitizer) GTEST_SKIP() << "the sanitizer's shadow memory cannot live under an address-space limit";
    temp_folder dir;
    // Three variables of order 20 make 21^3 = 9261 terms. The term table needs only about 111 kB,
    // while the matrix needs 16 * 9261^2 = 1,372,257,936 bytes, so under the limit of 536,870,912
    // the matrix is the array that fails.
    write_file(dir.file("Tavrick.ini"), "1 3\n2 20 20 20\n0\n");
    run_options limited;
    limited.address_space_limit_bytes = 512L << 20;
    const run_result r = run_program(tavrick_exe(), dir.path(), limited);
    const std::string report = read_file(dir.file("PCoes.txt"));
    EXPECT_EQ(check_failed_allocation(r, report, "Pow(nCT,nCT) alloc. error. `Enter` to exit."), "");
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"Tavrick.ini", "PCoes.txt"}));
}

// A Tavrick.ini that exists but cannot be read as a file.
struct unreadable_case {
    const char* name;
    // Returns nothing because the ASSERT macros can be used only in functions returning void. A
    // failed one leaves just the setup function, and the program is still run afterwards.
    std::function<void(const std::string& path)> make;
};

TEST(HostileControlFiles, ControlFileThatCannotBeReadIsAFailedRead) {
    const unreadable_case cases[] = {
        {"a_directory", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
        {"a_socket",
         [](const std::string& p) {
             const int s = socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(s, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             // Strictly less, so that the terminating NUL fits as well.
             ASSERT_LT(p.size(), sizeof addr.sun_path);
             std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
             // Binding creates the socket's entry in the folder, and closing the descriptor does
             // not remove it, so the program still finds something under that name.
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             close(s);
         }},
        // Opens, but every read fails with an input/output error.
        {"a_link_to_process_memory",
         [](const std::string& p) { ASSERT_EQ(symlink("/proc/self/mem", p.c_str()), 0); }},
    };
    for (const unreadable_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_folder dir;
        c.make(dir.file("Tavrick.ini"));
        const run_result r = run_program(tavrick_exe(), dir.path());
        const std::string report = read_file(dir.file("PCoes.txt"));
        EXPECT_EQ(check_failed_read(r, report), "");
        // The entry put in place of the control file must still be there afterwards, next to the
        // report.
        EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"Tavrick.ini", "PCoes.txt"}));
    }
}

}  // namespace
}  // namespace tavrick::testing
