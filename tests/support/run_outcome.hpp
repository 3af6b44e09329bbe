// The ways a run of the program can end, as seen from outside: exit status,
// error stream, the report file and the monitor, and the files left in the
// working folder. Each check returns an empty string when the run matches,
// otherwise what differs.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace tavrick::testing {

// The report lines that end each kind of run.
inline const std::string opening_it_now_line = "                       ... opening it now...";
inline const std::string final_prompt_line =
    " Press enter to continue - thus closing this output screen & exiting.";

// Lines of a CR LF text; a line end other than CR LF is reported in *bad.
std::vector<std::string> crlf_lines(const std::string& text, std::string* bad = nullptr);

// Every line at most 80 characters, without trailing blanks, ended by CR LF.
std::string check_report_lines(const std::string& what, const std::string& text);

// A run that stopped at a failed read of the control file: exit status 255
// (-1), a message on standard error, and both the report and the monitor end
// with the line "... opening it now..." (no prompt, no ending line).
std::string check_failed_read(const run_result& r, const std::string& report);

// A complete run: exit 0, nothing on standard error, the "Done." status line,
// the ending line last in the report and the final prompt last on the monitor.
std::string check_complete_run(const run_result& r, const std::string& report);

// A workspace allocation that failed: exit 1, the bytes asked for on standard error, the
// monitor ends with a blank and the array's message, the report ends with
// the task-time line of data entry and has no line about the allocation.
std::string check_failed_allocation(const run_result& r, const std::string& report,
                                    const std::string& message);

// The names in a folder.
std::set<std::string> folder_names(const std::string& folder);

// Size of the binary coefficients file for nVT, nOrdMax and nCT.
long binary_file_size(long variables, long highest_order, long terms);

}  // namespace tavrick::testing
