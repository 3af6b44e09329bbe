// Runs the built program as a user would: in a given folder, with standard
// input closed (or fed from a string), capturing what it prints and its exit.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrick::testing {

struct run_result {
    int exit_status = -1;   // as the shell sees it (0..255), or -1 if killed
    int signal = 0;         // the signal that ended it, if any
    std::string out;        // standard output
    std::string err;        // standard error
};

struct run_options {
    std::vector<std::string> args;            // extra command-line arguments
    std::optional<std::string> stdin_text;    // none: standard input is closed
    long address_space_limit_bytes = 0;       // RLIMIT_AS, 0 = none
    long file_size_limit_bytes = -1;          // RLIMIT_FSIZE, -1 = none (SIGXFSZ ignored)
    int timeout_seconds = 300;
    // Where standard output goes: captured, closed, or /dev/full (every write fails).
    enum class output { captured, closed, full } stdout_to = output::captured;
    // Asked while the program runs: once it says yes, interrupt_signal is sent.
    std::function<bool()> interrupt_when;
    int interrupt_signal = 2;  // SIGINT
    // Variables set (or, with an empty value, unset) in the program's environment.
    std::vector<std::pair<std::string, std::string>> environment;
};

// Runs program in folder and waits for it.
run_result run_program(const std::string& program, const std::string& folder,
                       const run_options& options = {});

// The main program, as built.
inline std::string tavrick_exe() { return TAVRICK_EXE; }

}  // namespace tavrick::testing
