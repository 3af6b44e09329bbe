// What a user is told when the control file cannot be read: the message on
// standard error names the file, the line and the column, shows odd bytes
// escaped, and gives a hint for the common mistakes; the exit status stays 255.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/run_outcome.hpp"

namespace tavrick::testing {
namespace {

// Runs the program on small broken control files and checks the text it writes to standard error.
// A table pairs the bytes of a control file with the fragments the message must hold. One test
// walks through the table: a fresh folder, a run, a check that it ended as a failed read, then a
// search for the fragments. The fragments are searched for separately, so their order in the table
// does not matter. A second test puts a folder where the control file belongs.
struct message_case {
    const char* name;
    std::string control_file;
    std::vector<std::string> expected;  // pieces standard error must hold
};

std::vector<message_case> cases() {
    // The length is given because construction from a plain literal would stop at the first NUL,
    // and the literal is split so that no digit after \0 is taken into the octal escape. The first
    // three bytes are '1', NUL and a blank, so the bad value starts at byte 4 and runs NUL, '1',
    // NUL: hence column 4 and '\x001\x00' in the expected message.
    const std::string utf16_le = std::string("1\0 \0" "1\0\n\0" "0\0\n\0", 12);
    const std::string utf16_le_bom = "\xff\xfe" + utf16_le;
    // Columns count from 1. In the entry with orders past column 80, three characters, 80 blanks
    // and the 6 make 84, so the 6 is out of reach and the second order is missing.
    return {
        {"letter_for_an_integer", "1 x\n0\n",
         {"Tavrick: read statement on unit 14 failed: Tavrick.ini, line 1, column 3: line code 1: "
          "bad integer for item 1 in list input: 'x'"}},
        {"bad_line_code_on_a_later_line", "1 1\n2 2\n! 1\n0\n",
         {"Tavrick.ini, line 3, column 1: bad value during integer read of the line code '!'"}},
        {"third_order_bad", "1 3\n2 2,4,x6\n0\n", {"Tavrick.ini, line 2, column 7: ", "'x6'"}},
        {"byte_order_mark", "\xef\xbb\xbf" "1 1\n0\n",
         {"Tavrick.ini, line 1, column 1: ", "line code '\\xef'",
          "\nTavrick: hint: the file begins with a UTF-8 byte-order mark: save it as plain text without one"}},
        {"utf16_with_byte_order_mark", utf16_le_bom,
         {"line 1, column 1: ", "'\\xff'", "hint: the file looks like UTF-16 text: save it as plain text (ASCII)"}},
        {"utf16_without_byte_order_mark", utf16_le,
         {"line 1, column 4: ", "'\\x001\\x00'", "hint: the file looks like UTF-16 text"}},
        {"orders_before_the_count", "2 2,4,6\n1 3\n0\n",
         {"Tavrick.ini, line 1, column 8: line code 2: end of record: 3 of 4 values in list input",
          "hint: the orders line is read with nVT = 4 (the default): put the line coded 1 before the "
          "line coded 2"}},
        {"too_few_orders", "1 3\n2 2 4\n0\n",
         {"line 2, column 6: ", "hint: the line coded 2 needs nVT = 3 orders"}},
        {"orders_past_column_80", "1 2\n2 4" + std::string(80, ' ') + "6\n0\n",
         {"line 2, column 4: ", "hint: the line is 84 characters long, and only columns 1 to 80 are read"}},
        {"empty_file", "", {"Tavrick.ini: end of file before the line coded 0", "hint: the file is empty"}},
        {"no_end_line", "1 1\n2 2\n",
         {"Tavrick.ini, after line 2: end of file before the line coded 0",
          "hint: the control inputs end with a line whose column 1 holds 0 or a blank"}},
    };
}

TEST(ControlFileMessages, NameFileLineColumnAndHint) {
    for (const message_case& c : cases()) {
        SCOPED_TRACE(c.name);
        temp_folder dir;
        write_file(dir.file("Tavrick.ini"), c.control_file);
        const run_result r = run_program(tavrick_exe(), dir.path());
        EXPECT_EQ(check_failed_read(r, read_file(dir.file("PCoes.txt"))), "");
        for (const std::string& piece : c.expected) EXPECT_NE(r.err.find(piece), std::string::npos) << piece << "\nin: " << r.err;
        // Only printable text reaches the terminal.
        for (const char ch : r.err)
            EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << "raw byte " << int(static_cast<unsigned char>(ch));
    }
}

TEST(ControlFileMessages, UnreadableControlFileIsNamed) {
    temp_folder dir;
    std::filesystem::create_directory(dir.file("Tavrick.ini"));  // there, but no file to read
    const run_result r = run_program(tavrick_exe(), dir.path());
    // An exit code of -1 reaches the parent process as its low eight bits, 255.
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_NE(r.err.find("Tavrick.ini: Is a directory"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tavrick::testing
