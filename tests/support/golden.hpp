// Expected outputs of reference runs, and the matching of real output lines
// against them with the masks for stamps, elapsed times and free texts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tavrick::testing {

struct expected_line {
    std::string kind;  // exact, stamp, elapsed, cols, any, frame
    std::string text;
    std::vector<std::pair<int, int>> masked_columns;  // cols: first and last column, from 1
    std::string pattern;                              // cols: what the masked columns match
    std::string begins_with, ends_with;               // frame
};

struct golden_case {
    std::string name;
    std::string folder;
    std::optional<std::string> control_file;  // contents of Tavrick.ini, if any
    int exit_status = 0;
    bool stderr_empty = true;
    std::optional<std::string> binary_name;
    long binary_size = 0;
    std::optional<std::string> binary_sha256;  // given instead of a copy for the large files
    std::vector<expected_line> report;
    std::vector<expected_line> stdout_lines;
};

std::vector<std::string> golden_case_names();
golden_case load_golden_case(const std::string& name);

// Empty when the line matches; otherwise why it does not.
std::string match_line(const expected_line& expected, const std::string& actual);

// SHA-256 of a byte string, as lower-case hex digits.
std::string sha256_hex(const std::string& bytes);

// Compares a whole CR LF text with the expected lines; empty when all match.
std::string match_text(const std::vector<expected_line>& expected, const std::string& text);

// True when the line is "!--- " + label + a date-time stamp in columns 58-79.
bool is_date_time_stamp(const std::string& s);

}  // namespace tavrick::testing
