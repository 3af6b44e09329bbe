// The system refusing memory for the matrices when their pages are backed
// ahead of use (by a preloaded library, tests/support/fault_shim): the run
// ends as for any failed allocation, with the array's message, what was
// asked for on standard error and exit status 1, and writes no binary file.
#include <gtest/gtest.h>

#include <string>

#include "support/fault_shim/fault_options.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/sanitizer.hpp"

namespace tavrick::testing {
namespace {

TEST(WorkspaceFaults, MemoryRefusedWhileBackingTheMatrixIsAFailedAllocation) {
    temp_folder dir;
    temp_folder log_dir;
    // 567 terms: each matrix 5,143,824 bytes, large enough to be backed ahead.
    write_file(dir.file("Tavrick.ini"), "1 3\n2 8 8 6\n0\n");
    const run_result r = run_program(tavrick_exe(), dir.path(), with_fault(log_dir, "populate"));
    const std::string injected = file_exists(log_dir.file("injected")) ? read_file(log_dir.file("injected")) : "";
    if (injected.empty()) GTEST_SKIP() << "this system has no call to back pages ahead of use";
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find(" Pow(nCT,nCT) alloc. error. `Enter` to exit."), std::string::npos) << r.out;
    EXPECT_EQ(without_allocation_warnings(r.err),
              "Tavrick: allocation of Pow(nCT,nCT) failed: 5143824 bytes asked for\n");
    EXPECT_FALSE(file_exists(dir.file("PCoesE886.bin")));
}

}  // namespace
}  // namespace tavrick::testing
