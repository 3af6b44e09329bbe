// The last steps of writing the binary file made to fail inside the program,
// by a preloaded library (tests/support/fault_shim): the syncs that make the
// bytes durable, the close and the rename into place. Each is a failed close
// statement: exit -1 with the message, and "Binary file - exported" is never
// reported for a file that is missing or not on the disk. An earlier good
// file of the same name survives, and no temporary file is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "support/fault_shim/fault_options.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/run_outcome.hpp"
#include "support/sanitizer.hpp"

namespace tavrick::testing {
namespace {

const std::string exported_label = "!--- Binary file - exported";

struct fault_run {
    run_result result;
    std::string report;
    std::string injected;  // the shim's log: one line per failure it made
};

fault_run run_with_fault(const temp_folder& dir, const std::string& fault) {
    temp_folder log_dir;
    fault_run f;
    f.result = run_program(tavrick_exe(), dir.path(), with_fault(log_dir, fault));
    f.report = file_exists(dir.file("PCoes.txt")) ? read_file(dir.file("PCoes.txt")) : "";
    f.injected = file_exists(log_dir.file("injected")) ? read_file(log_dir.file("injected")) : "";
    return f;
}

bool has_line_starting(const std::string& text, const std::string& start) {
    const auto lines = crlf_lines(text);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

// What every failed last step must show.
void expect_failed_close(const fault_run& f, const std::string& bin_name) {
    EXPECT_EQ(f.result.signal, 0);
    EXPECT_EQ(f.result.exit_status, 255);
    const std::string err = without_allocation_warnings(f.result.err);
    EXPECT_NE(err.find("close statement on unit 15"), std::string::npos) << err;
    EXPECT_NE(err.find(bin_name), std::string::npos) << err;
    EXPECT_FALSE(has_line_starting(f.report, exported_label)) << "reported as exported in the report file";
    EXPECT_FALSE(has_line_starting(f.result.out, exported_label)) << "reported as exported on the monitor";
    EXPECT_EQ(check_report_lines("report", f.report), "");
}

std::string leftover_temporary(const std::string& folder, const std::string& bin_name) {
    for (const std::string& n : folder_names(folder))
        if (n != bin_name && n.rfind(bin_name, 0) == 0) return n;
    return "";
}

// Two variables of orders 4 and 4: a 20496-byte file, below the early syncs.
const std::string small_control_file = "1 2\n2 4 4\n0\n";
const std::string small_bin = "PCoesE244.bin";

TEST(BinaryFileSyncFaults, FailedSyncCloseOrRenameIsAFailedCloseAndKeepsTheEarlierFile) {
    for (const std::string fault : {"fsync", "close", "rename"})
        for (const bool earlier_file : {false, true}) {
            SCOPED_TRACE(fault + (earlier_file ? ", over an earlier file" : ", no earlier file"));
            temp_folder dir;
            write_file(dir.file("Tavrick.ini"), small_control_file);
            std::optional<std::string> earlier;
            if (earlier_file) {
                const run_result good = run_program(tavrick_exe(), dir.path());
                ASSERT_EQ(check_complete_run(good, read_file(dir.file("PCoes.txt"))), "");
                earlier = read_file(dir.file(small_bin));
            }
            const fault_run f = run_with_fault(dir, fault);
            ASSERT_EQ(f.injected, fault + "\n") << "the fault did not come up once";
            expect_failed_close(f, small_bin);
            EXPECT_EQ(leftover_temporary(dir.path(), small_bin), "");
            if (earlier) {
                EXPECT_TRUE(read_file(dir.file(small_bin)) == *earlier) << "the earlier file was changed";
            } else {
                EXPECT_FALSE(file_exists(dir.file(small_bin))) << "a file stands under the real name";
            }
        }
}

// Three variables of order 8: a 17 MB file, so that the early syncs of the
// first 8 and 16 MB run on their own thread while the rest is written. Their
// failure is reported by the final close. On a busy machine the sync thread
// may not get to run before the final sync: that run must simply complete,
// and the next attempt is made.
TEST(BinaryFileSyncFaults, FailedEarlySyncIsAFailedClose) {
    const std::string bin_name = "PCoesE3888.bin";
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        temp_folder dir;
        write_file(dir.file("Tavrick.ini"), "1 3\n2 8 8 8\n0\n");
        const fault_run f = run_with_fault(dir, "fdatasync");
        if (f.injected.empty()) {
            EXPECT_EQ(check_complete_run(f.result, f.report), "");
            continue;
        }
        expect_failed_close(f, bin_name);
        EXPECT_EQ(leftover_temporary(dir.path(), bin_name), "");
        EXPECT_FALSE(file_exists(dir.file(bin_name)));
        return;
    }
    FAIL() << "in three runs no early sync came before the final one";
}

// After the rename the folder's entry is made durable too, where the program
// does so: a failure there still means the file may not survive a crash.
TEST(BinaryFileSyncFaults, FailedFolderSyncIsAFailedClose) {
    temp_folder dir;
    write_file(dir.file("Tavrick.ini"), small_control_file);
    const fault_run f = run_with_fault(dir, "folder_fsync");
    if (f.injected.empty()) GTEST_SKIP() << "the program makes no sync of the folder after the rename";
    expect_failed_close(f, small_bin);
    EXPECT_EQ(leftover_temporary(dir.path(), small_bin), "");
}

}  // namespace
}  // namespace tavrick::testing
