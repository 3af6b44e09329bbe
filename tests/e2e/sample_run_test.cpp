// The shipped sample, four variables of orders 2, 4, 6 and 8 (945 terms), run
// as a user runs it: every task completes, the report carries the sizes, the
// determinant far below the binary64 range, and a file whose coefficients the
// converter finds exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/process.hpp"

namespace tavrick::testing {
namespace {

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SampleRun, FourVariablesOfOrders2468CompleteAndExact) {
    temp_folder dir;
    write_file(dir.file("Tavrick.ini"), read_file(source_dir() + "/samples/Tavrick.ini"));

    const run_result r = run_program(tavrick_exe(), dir.path());
    ASSERT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");

    std::vector<std::string> report;
    EXPECT_TRUE(split_crlf_lines(read_file(dir.file("PCoes.txt")), report));
    for (const std::string& line : report) {
        EXPECT_LE(line.size(), 80u) << line;
        EXPECT_TRUE(line.empty() || line.back() != ' ') << line;
    }
    for (const char* expected : {
             "            8, :Highest `order`",
             "          945, :# of  Poly  Coeff`s",
             "       893025, :# of matrix Coeff`s",
             "            0.009,  estimated runtime (minutes)",
             "                  0.426352889496206528379226840810-990, :Determinant",
             "                  0.000000000000000000000000000000,",
             "    14288400, r*16 Coe[ nCT   ,nCT] -The coefficients solver       `",
             "    28592632, Total Bytes",
         })
        EXPECT_TRUE(has_line(report, expected)) << expected;
    EXPECT_FALSE(std::any_of(report.begin(), report.end(),
                             [](const std::string& l) { return l.find("Pseudoinverse") != std::string::npos; }));
    int status_lines = 0;
    for (const std::string& line : report)
        if (line.rfind("!--- ", 0) == 0 && is_date_time_stamp(line)) ++status_lines;
    EXPECT_EQ(status_lines, 9);  // opening, five tasks, the mid-inversion line, "Done.", ending

    const std::string bin = dir.file("PCoesE42468.bin");
    ASSERT_TRUE(file_exists(bin));
    EXPECT_EQ(read_file(bin).size(), 136u + 16u * 9 * 4 + 4u * 4 * 945 + 32u * 945 * 945);

    run_options check_options;
    check_options.args = {"--check", "PCoesE42468.bin"};
    const run_result check = run_program(BRENLOW_EXE, dir.path(), check_options);
    EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("every scaled value rounds to the exact integer"), std::string::npos) << check.out;
}

}  // namespace
}  // namespace tavrick::testing
