// The program run as a user runs it, on each control file whose expected
// output was recorded: report, monitor, binary file, error stream and exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/process.hpp"

namespace tavrick::testing {
namespace {

// Runs the program on a recorded control file and compares what it leaves behind with the
// recording. The list of case names creates one test per case; the test loads its case by that
// name, runs in a fresh folder, and compares the exit, the output streams, the report, the binary
// file and finally the folder's contents.
class GoldenRun : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, MatchesRecordedOutput) {
    const golden_case g = load_golden_case(GetParam());
    temp_folder dir;
    if (g.control_file) write_file(dir.file("Tavrick.ini"), *g.control_file);

    const run_result r = run_program(tavrick_exe(), dir.path());

    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, g.exit_status);
    if (g.stderr_empty) {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_NE(r.err, "");
    }
    EXPECT_EQ(match_text(g.stdout_lines, r.out), "") << "monitor output";
    ASSERT_TRUE(file_exists(dir.file("PCoes.txt")));
    EXPECT_EQ(match_text(g.report, read_file(dir.file("PCoes.txt"))), "") << "report file";

    std::set<std::string> expected_files = {"PCoes.txt"};
    if (g.control_file) expected_files.insert("Tavrick.ini");
    if (g.binary_name) {
        expected_files.insert(*g.binary_name);
        ASSERT_TRUE(file_exists(dir.file(*g.binary_name)));
        const std::string actual = read_file(dir.file(*g.binary_name));
        EXPECT_EQ(static_cast<long>(actual.size()), g.binary_size);
        // A case without a digest is compared with the binary file kept in its folder; there the
        // plain == keeps a mismatch from printing the bytes.
        if (g.binary_sha256) {
            EXPECT_EQ(sha256_hex(actual), *g.binary_sha256) << "binary file differs";
        } else {
            EXPECT_TRUE(actual == read_file(g.folder + "/" + *g.binary_name)) << "binary file differs";
        }
    }
    const auto listed = list_folder(dir.path());
    // Comparing whole sets also catches a stray file, such as a binary file where none was
    // recorded.
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected_files);
}

// The case name becomes part of the test name, so it must be unique there.
INSTANTIATE_TEST_SUITE_P(Recorded, GoldenRun, ::testing::ValuesIn(golden_case_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tavrick::testing
