/*
 * Judges a finished run from its exit status, signal, error stream, monitor output and report
 * text, and describes the first mismatch in words. The three outcome checks follow one path: how
 * the process ended, then particular lines of the report and monitor, and last the layout of both
 * texts. Splitting text into lines is shared by all of them, and no state is kept between calls.
 */
#include "support/run_outcome.hpp"

#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/sanitizer.hpp"

namespace tavrick::testing {

// *bad is written only on a fault, so the caller must pass it in empty, as check_report_lines
// does. Without it a wrong line end goes unreported, which last_line and has_line_starting accept.
std::vector<std::string> crlf_lines(const std::string& text, std::string* bad) {
    std::vector<std::string> lines;
    if (!split_crlf_lines(text, lines) && bad != nullptr) *bad = "a line end that is not CR LF";
    return lines;
}

std::string check_report_lines(const std::string& what, const std::string& text) {
    std::string bad;
    const auto lines = crlf_lines(text, &bad);
    if (!bad.empty()) return what + ": " + bad;
    for (const std::string& line : lines) {
        // The limit counts bytes: 80 pass, 81 fail.
        if (line.size() > 80) return what + ": a line longer than 80 characters: " + line;
        if (!line.empty() && line.back() == ' ') return what + ": a trailing blank: \"" + line + "\"";
    }
    return "";
}

namespace {

std::string last_line(const std::string& text) {
    const auto lines = crlf_lines(text);
    // The placeholder avoids calling back() on an empty vector and keeps the failure message
    // readable.
    return lines.empty() ? std::string("(nothing)") : lines.back();
}

bool has_line_starting(const std::string& text, const std::string& start) {
    for (const std::string& line : crlf_lines(text))
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

std::string exit_text(const run_result& r) {
    return "exit " + std::to_string(r.exit_status) + ", signal " + std::to_string(r.signal) +
           ", stderr \"" + r.err + "\"";
}

}  // namespace

std::string check_failed_read(const run_result& r, const std::string& report) {
    if (r.signal != 0 || r.exit_status != 255 || r.err.empty()) return "not a failed read: " + exit_text(r);
    if (last_line(report) != opening_it_now_line) return "report ends with: " + last_line(report);
    if (last_line(r.out) != opening_it_now_line) return "monitor ends with: " + last_line(r.out);
    if (has_line_starting(report, "!--- Data entry")) return "a status line after the failed read";
    // Joining the two results gives an empty string only when both texts pass; if both fail, both
    // faults are reported.
    return check_report_lines("report", report) + check_report_lines("monitor", r.out);
}

std::string check_complete_run(const run_result& r, const std::string& report) {
    if (r.signal != 0 || r.exit_status != 0 || !r.err.empty()) return "not a complete run: " + exit_text(r);
    if (!has_line_starting(report, "!--- Done.")) return "no \"Done.\" status line in the report";
    const std::string ending = "!--- Ending \"Tavrick.exe\"";
    if (last_line(report).rfind(ending, 0) != 0 || !is_date_time_stamp(last_line(report)))
        return "report ends with: " + last_line(report);
    if (last_line(r.out) != final_prompt_line) return "monitor ends with: " + last_line(r.out);
    return check_report_lines("report", report) + check_report_lines("monitor", r.out);
}

std::string check_failed_allocation(const run_result& r, const std::string& report,
                                    const std::string& message) {
    // The sanitizer's warnings must go first, because the program's own message is expected at the
    // very start of the text. A mismatch still shows the unfiltered stream through exit_text.
    const std::string err = without_allocation_warnings(r.err);
    if (r.signal != 0 || r.exit_status != 1 || err.rfind("Tavrick: allocation of ", 0) != 0 ||
        err.find(" bytes") == std::string::npos)
        return "not a halt with status 1 and the bytes asked for: " + exit_text(r);
    if (last_line(r.out) != " " + message) return "monitor ends with: " + last_line(r.out);
    if (!has_line_starting(report, "!--- Data entry - done")) return "no data-entry status line";
    if (has_line_starting(report, "All arrays needed")) return "an allocation reported as done";
    if (last_line(report).find("task`s time:") == std::string::npos)
        return "report ends with: " + last_line(report);
    return check_report_lines("report", report) + check_report_lines("monitor", r.out);
}

std::set<std::string> folder_names(const std::string& folder) {
    const auto names = list_folder(folder);
    // The set makes comparisons independent of the listing order.
    return {names.begin(), names.end()};
}

long binary_file_size(long variables, long highest_order, long terms) {
    // For 2 variables, highest order 3 and 5 terms: 136 + 128 + 40 + 800 = 1104. The last part
    // grows with the square of terms, so where long has 32 bits, 8192 terms already overflow it.
    return 136 + 16 * (highest_order + 1) * variables + 4 * variables * terms + 32 * terms * terms;
}

}  // namespace tavrick::testing
