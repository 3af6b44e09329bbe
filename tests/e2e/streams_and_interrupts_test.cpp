// The run as seen by someone who watches or stops it: the report file holds
// every line as soon as the monitor shows it, so an interrupted run keeps
// its lines; a closed standard output takes nothing into the report file;
// an unwritable standard output is a failed write, never a success.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/run_outcome.hpp"

namespace tavrick::testing {
namespace {

const std::string small_problem = "1 2\n2 4 4\n0\n";  // 25 terms, PCoesE244.bin
const std::string inversion_line = "Coe[,] = inverse(Pow[,]), inversion progress bar...";

bool holds_line(const std::string& text, const std::string& line) {
    const auto lines = crlf_lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool has_status(const std::vector<std::string>& lines, const std::string& label) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind("!--- " + label, 0) == 0; });
}

TEST(Streams, ClosedStandardOutputLeavesTheReportAsItIs) {
    temp_folder watched, closed;
    write_file(watched.file("Tavrick.ini"), small_problem);
    write_file(closed.file("Tavrick.ini"), small_problem);
    const run_result seen = run_program(tavrick_exe(), watched.path());
    run_options no_stdout;
    no_stdout.stdout_to = run_options::output::closed;
    const run_result r = run_program(tavrick_exe(), closed.path(), no_stdout);

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    const std::string report = read_file(closed.file("PCoes.txt"));
    EXPECT_EQ(check_complete_run(seen, read_file(watched.file("PCoes.txt"))), "");
    // Every line once, no monitor-only line (progress bar, prompt) among them.
    EXPECT_EQ(crlf_lines(report).size(), crlf_lines(read_file(watched.file("PCoes.txt"))).size());
    EXPECT_EQ(report.find(std::string(79, '*')), std::string::npos);
    EXPECT_EQ(report.find("Press enter"), std::string::npos);
    EXPECT_TRUE(file_exists(closed.file("PCoesE244.bin")));
}

TEST(Streams, FullStandardOutputIsAFailedWrite) {
    temp_folder dir;
    write_file(dir.file("Tavrick.ini"), small_problem);
    run_options full;
    full.stdout_to = run_options::output::full;
    const run_result r = run_program(tavrick_exe(), dir.path(), full);

    EXPECT_EQ(r.exit_status, 255);
    EXPECT_NE(r.err.find("write statement on unit 6 failed: No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"PCoes.txt", "Tavrick.ini"}));
    EXPECT_FALSE(holds_line(read_file(dir.file("PCoes.txt")), inversion_line));
}

TEST(Interrupts, SigintDuringTheInversionKeepsTheReportLines) {
    temp_folder dir;
    // 2025 terms: the inversion takes seconds, time enough to be interrupted.
    write_file(dir.file("Tavrick.ini"), "1 4\n2 4,4,8,8\n3 1\n0\n");
    run_options options;
    options.interrupt_when = [&] {
        return file_exists(dir.file("PCoes.txt")) && holds_line(read_file(dir.file("PCoes.txt")), inversion_line);
    };
    options.interrupt_signal = SIGINT;
    const run_result r = run_program(tavrick_exe(), dir.path(), options);

    EXPECT_EQ(r.signal, SIGINT);
    const std::string report = read_file(dir.file("PCoes.txt"));
    std::string bad;
    const auto lines = crlf_lines(report, &bad);
    EXPECT_EQ(bad, "") << "a line cut short";
    EXPECT_EQ(check_report_lines("report", report), "");
    EXPECT_TRUE(has_status(lines, "Powers matrix - done"));
    EXPECT_TRUE(holds_line(report, inversion_line));
    EXPECT_FALSE(has_status(lines, "Powers matrix - inverted"));
    // What the monitor showed, the report holds too (the monitor has the bars besides).
    for (const std::string& line : lines) EXPECT_TRUE(holds_line(r.out, line)) << line;
    EXPECT_EQ(folder_names(dir.path()), (std::set<std::string>{"PCoes.txt", "Tavrick.ini"}));
}

}  // namespace
}  // namespace tavrick::testing
