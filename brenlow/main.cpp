// brenlow: turns a binary coefficients file into CSV text, or checks its
// coefficients against the exact inverse of its powers matrix.
//
// Each mode is a row of `modes` below: the flag that picks it, the operands it
// takes and the function that runs it. Options of one mode are added to the
// parser in main and carried to it in `invocation`.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "brenlow/csv_export.hpp"
#include "brenlow/csv_file.hpp"
#include "brenlow/csv_number.hpp"
#include "brenlow/exact_check.hpp"
#include "brenlow/interrupt_cleanup.hpp"
#include "brenlow/modes.hpp"
#include "brenlow/term_table.hpp"
#include "export/layout/coefficients_file.hpp"

namespace {

using namespace tavrick;

// Also the status for any exception that reaches main; a failed check has its own,
// exit_check_failed.
constexpr int exit_refused = 1;  // an input refused or an output not written
constexpr int exit_usage = 2;

// What the command line asked for, beyond the mode.
struct invocation {
    // In the order given. main checks the count against the mode's range before running it, so the
    // mode functions index the required ones without a test.
    std::vector<std::string> operands;
    // Empty when the option was not given, which lets main tell an absent option from any number
    // the user typed, 0 included.
    std::optional<int> min_digits;  // --check: the user's own bar
    bool quad = false;              // --fit: compute with the file's own Coe in quad
};

void describe(const coefficients_file& file) {
    const coefficients_view& f = file.view();
    std::string orders;
    // Builds "2, 3" for two variables of orders 2 and 3; variables are numbered from 1.
    for (int v = 1; v <= f.nVT(); ++v) orders += (v > 1 ? ", " : "") + std::to_string(f.order(v));
    std::printf("%s: %d variable%s of order%s %s, %d terms, %s class, CoeDiv %s, PowDiv %s\n", file.path().c_str(),
                f.nVT(), f.nVT() == 1 ? "" : "s", f.nVT() == 1 ? "" : "s", orders.c_str(), f.nCT(),
                f.exact_class() ? "exact" : "unscaled", brenlow::quad_text(f.head().CoeDiv).c_str(),
                brenlow::quad_text(f.head().PowDiv).c_str());
}

// Reads the file and runs body on it. Every refusal of the file, whether by
// the reader or by body, is one line "brenlow: FILE: why" and exit status 1.
template <class Body>
int with_input(const std::string& path, Body body) {
    // The optional lets the file be opened inside the first try and still be alive for the second.
    // The two are separate because only the messages of body need the path put in front; a single
    // handler would print it twice or not at all.
    std::optional<coefficients_file> file;
    try {
        file.emplace(path);  // its messages start with the path
    } catch (const coefficients_file_error& e) {
        std::fprintf(stderr, "brenlow: %s\n", e.what());
        return exit_refused;
    }
    try {
        // Only coefficients_file_error is handled here. Other exceptions from body pass on to the
        // handler in main, which prints them without the path.
        return body(*file);
    } catch (const coefficients_file_error& e) {
        std::fprintf(stderr, "brenlow: %s: %s\n", path.c_str(), e.what());
        return exit_refused;
    }
}

int convert(const invocation& call) {
    const std::string& input = call.operands[0];
    const std::string out_dir = call.operands.size() > 1 ? call.operands[1] : std::string();
    // The folder is tested before the input is opened, so a mistyped OUTDIR is reported without
    // reading the file. stat follows symbolic links, so a link to a folder is accepted.
    if (!out_dir.empty()) {
        struct stat st {};
        if (::stat(out_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "brenlow: output folder '%s' %s\n", out_dir.c_str(),
                         ::stat(out_dir.c_str(), &st) != 0 ? "does not exist" : "is not a folder");
            return exit_refused;
        }
    }
    return with_input(input, [&](const coefficients_file& file) {
        // The result is not used. The call comes before describe so that, if it throws a
        // coefficients_file_error, with_input reports it before anything has been printed to
        // stdout.
        brenlow::checked_term_powers(file.view());
        describe(file);
        // Shows the summary before the writing starts, and keeps it ahead of any stderr message
        // when stdout is buffered into a pipe or file.
        std::fflush(stdout);
        // output_error is caught here, not left to main, so that the message can add that no .csv
        // file was written. Returning from the lambda makes this the status of with_input.
        try {
            const auto written = brenlow::write_csv_set(file.view(), brenlow::csv_base(input, out_dir), true);
            for (const brenlow::written_csv& w : written)
                std::printf("wrote %s: %zu lines, %zu bytes (%s)\n", w.path.c_str(), w.lines, w.bytes,
                            w.description.c_str());
        } catch (const brenlow::output_error& e) {
            std::fprintf(stderr, "brenlow: %s (no .csv file written)\n", e.what());
            return exit_refused;
        }
        return 0;
    });
}

// The report is printed whether the check passes or not; only the exit status differs. A file that
// is refused ends in with_input with status 1, so scripts can tell it from a check that ran and
// failed.
int check(const invocation& call) {
    return with_input(call.operands[0], [&](const coefficients_file& file) {
        describe(file);
        brenlow::check_options options;
        options.min_digits = call.min_digits;
        const brenlow::check_report report = brenlow::check_exact(file.view(), options);
        std::fputs(brenlow::format_check_report(file.view(), report).c_str(), stdout);
        return report.passed() ? 0 : brenlow::exit_check_failed;
    });
}

int exact(const invocation& call) { return brenlow::run_exact(call.operands[0], call.operands[1]); }

// A missing OUT.csv is passed on as an empty string. call.quad can be true only here, since main
// rejects --quad with the other modes.
int fit(const invocation& call) {
    return brenlow::run_fit(call.operands[0], call.operands[1],
                            call.operands.size() > 2 ? call.operands[2] : std::string(), call.quad);
}

// The three required operands are certain to exist because the mode's row asks for at least three;
// only the fourth needs a test.
int eval(const invocation& call) {
    return brenlow::run_eval(call.operands[0], call.operands[1], call.operands[2],
                             call.operands.size() > 3 ? call.operands[3] : std::string());
}

// Both operand bounds are inclusive. run does double duty: main calls it and also compares it with
// check and fit to see whether an option belongs to the picked mode.
struct mode {
    const char* flag;  // nullptr: the mode without a flag
    const char* operands;
    const char* help;
    std::size_t min_operands, max_operands;
    int (*run)(const invocation&);
};

// The row without a flag must stay first, because main starts from modes[0] when no flag is given.
// Flags, help text and operand limits are all taken from here, so a mode without options of its
// own needs only a new row and its function.
const mode modes[] = {
    {nullptr, "FILE.bin [OUTDIR]", "write the file's matrices, sample points, terms and head as CSV", 1, 2, convert},
    {"--check", "FILE.bin", "compare the file with the exact matrices of its problem; exit 3 when it fails", 1, 1,
     check},
    {"--exact", "SOURCE OUT.bin",
     "write OUT.bin with every entry of Coe and Pow the quad nearest the exact value; SOURCE is a "
     "coefficients file or a control file",
     2, 2, exact},
    {"--fit", "FILE.bin VALUES.csv [OUT.csv]",
     "the coefficients of the polynomial through the values at the file's sample points, exactly", 2, 3, fit},
    {"--eval", "FILE.bin COEFFS.csv POINTS.csv [OUT.csv]",
     "the polynomial of COEFFS (as --fit writes them) at each point, exactly", 3, 4, eval},
};

const char footer[] =
    "\nWithout a mode flag, FILE.bin is converted into FILE_Coe.csv, FILE_Pow.csv, FILE_points.csv,\n"
    "FILE_terms.csv and FILE_head.csv, beside it or in OUTDIR. A row of the Coe file starts with its\n"
    "term (\"x1^0 x2^3\": the power of each variable), a row of the Pow file with its sample point\n"
    "(\"x1=-1 x2=0.5\": its coordinates).\n"
    "\n"
    "--check computes every entry of the exact inverse of the powers matrix with rational arithmetic\n"
    "and fails when an entry of Coe is further from it than the problem's conditioning allows (see\n"
    "the output), when a value is NaN or infinite, when the sample values, the powers matrix or the\n"
    "head's figures do not match the file's problem, or when Coe has fewer correct significant\n"
    "digits than --min-digits asks.\n"
    "\n"
    "--exact writes a coefficients file in the program's layout whose every matrix entry is the quad\n"
    "nearest its exact value, with no inversion. --fit reads one value a line (decimals of any length\n"
    "or p/q fractions; an optional header line), one per sample point in the order of the rows of Pow,\n"
    "and writes one row a term: its powers and its coefficient to 32 significant digits, computed\n"
    "exactly and rounded once (--quad: with the file's Coe in quad instead).\n"
    "\n"
    "Exit status: 0 done (check passed), 1 file refused or output not written, 2 usage error,\n"
    "3 check failed. Options may follow the file; -- ends the options.\n";

}  // namespace

int main(int argc, char** argv) {
    // The usage lines are built from the table, so the help cannot name other modes than the
    // parser accepts.
    std::string description = "brenlow: converts a binary coefficients file into CSV text, or checks it exactly.\n";
    for (const mode& m : modes)
        description += std::string(m.flag ? "  brenlow " + std::string(m.flag) + " " : "  brenlow ") + m.operands +
                       "\n      " + m.help + "\n";
    CLI::App app(description, "brenlow");
    app.set_version_flag("--version", std::string("brenlow ") + TAVRICK_VERSION, "Print the version and exit");
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.footer(footer);
    invocation call;
    // One entry per row of modes, set by the callbacks during parse. They hold chosen by
    // reference, so it must outlive the parse call, and k by value, so each keeps its own row.
    std::vector<bool> chosen(std::size(modes), false);
    for (std::size_t k = 0; k < std::size(modes); ++k)
        if (modes[k].flag != nullptr)
            app.add_flag_callback(modes[k].flag, [&chosen, k] { chosen[k] = true; }, modes[k].help)->group("Modes");
    app.add_option("--min-digits", call.min_digits,
                   "With --check: fail when the worst entry of Coe has fewer correct significant digits")
        ->type_name("D");
    app.add_flag("--quad", call.quad,
                 "With --fit: multiply by the file's own Coe in quad instead of the exact route");
    // All modes share this one list. The parser cannot know how many files are right until the
    // mode is settled, so the count is tested further down.
    app.add_option("operands", call.operands, "the files the mode works on")->type_name("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as a ParseError with code 0; app.exit prints the text
        // and returns 0. Real errors are printed here instead, so that they all end with
        // exit_usage and not with CLI11's own codes.
        if (e.get_exit_code() == 0) return app.exit(e);
        std::fprintf(stderr, "brenlow: %s\nRun 'brenlow --help' for the usage.\n", e.what());
        return exit_usage;
    }

    // With no flag set the loop changes nothing and the conversion runs. With several, picked is
    // the last one, but flags is then above 1 and the run is refused.
    const mode* picked = &modes[0];
    int flags = 0;
    for (std::size_t k = 0; k < std::size(modes); ++k)
        if (chosen[k]) {
            picked = &modes[k];
            ++flags;
        }
    auto usage_error = [](const std::string& why) {
        std::fprintf(stderr, "brenlow: %s\nRun 'brenlow --help' for the usage.\n", why.c_str());
        return exit_usage;
    };
    // This test comes first because the option tests after it rely on picked being the only mode
    // asked for.
    if (flags > 1) return usage_error("choose one mode at a time");
    if (call.min_digits && picked->run != check) return usage_error("--min-digits goes with --check");
    if (call.quad && picked->run != fit) return usage_error("--quad goes with --fit");
    const std::size_t n = call.operands.size();
    // "--fit a.bin" has one operand where the row asks for 2 to 3, giving "--fit takes FILE.bin
    // VALUES.csv [OUT.csv], not 1 operand".
    if (n < picked->min_operands || n > picked->max_operands)
        return usage_error(std::string(picked->flag ? picked->flag : "the conversion") + " takes " + picked->operands +
                           ", not " + std::to_string(n) + " operand" + (n == 1 ? "" : "s"));

    // Installed before the mode runs, so that the handlers are in place when the first temporary
    // file is registered. Usage errors have returned by now and need no handlers.
    brenlow::remove_temporaries_on_interrupt();
    try {
        return picked->run(call);
    } catch (const std::exception& e) {
        // Last stop for whatever the modes let through, such as the std::length_error of
        // interrupt_removal or a failed allocation: one line on stderr and a plain exit status
        // instead of std::terminate.
        std::fprintf(stderr, "brenlow: %s\n", e.what());
        return exit_refused;
    }
}
