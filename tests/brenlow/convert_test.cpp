/*
 * Runs brenlow as a separate process in a fresh temporary folder and judges it by exit status, its
 * two output streams and the files it leaves. Input is either built in memory and written out or
 * taken from the golden files; the CSV text is then compared with fixed strings or with the quads
 * read from the same file through coefficients_file. Most runs go through brenlow(), which returns
 * when the process has ended. The tests that disturb a running conversion use start_brenlow
 * instead, wait for its temporary files, act, and then collect the process with waitpid. They need
 * the large grid of order 8, since a small file would be converted before the test could act.
 */
#include <gtest/gtest.h>

#include <gmp.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "export/layout/coefficients_file.hpp"
#include "support/coefficients_bytes.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tavrick {
namespace {

using testing::run_options;
using testing::run_program;
using testing::run_result;
using testing::temp_folder;

// Runs the program to its end and returns status and output. The failed-write test is the one that
// passes a file size limit; the others keep the default of -1.
run_result brenlow(const std::string& folder, std::vector<std::string> args, long file_size_limit = -1) {
    run_options o;
    o.args = std::move(args);
    o.file_size_limit_bytes = file_size_limit;
    return run_program(BRENLOW_EXE, folder, o);
}

// Splits at each comma, with no notion of quoted cells. Row 0 is the header and cell 0 the label,
// so coe[i][j] is the entry (i,j) counted from 1, just as the view counts. An empty cell after a
// final comma would be dropped.
std::vector<std::vector<std::string>> read_csv(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(testing::read_file(path));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::istringstream cells_in(line);
        std::string cell;
        while (std::getline(cells_in, cell, ',')) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// Sorted, so that a test can compare with a written list without relying on the order in which the
// folder is read. A name counts if .csv stands anywhere in it, not just at its end.
std::vector<std::string> csv_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& n : testing::list_folder(folder))
        if (n.find(".csv") != std::string::npos) names.push_back(n);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BrenlowConvert, SmallestFileGivesTheIntegersOfTwiceCoe) {
    temp_folder dir;
    // The file holds Coe multiplied by CoeDiv = 2 to keep it in whole numbers. The row 1,-2,1 of
    // x1^2 thus means a coefficient of f(-1)/2 - f(0) + f(1)/2.
    testing::write_file(dir.file("PCoesE12.bin"), testing::coefficients_bytes(testing::one_variable_order_2()));
    const run_result r = brenlow(dir.path(), {"PCoesE12.bin"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // Each row names its term (Coe) or its sample point (Pow) first.
    EXPECT_EQ(testing::read_file(dir.file("PCoesE12_Coe.csv")),
              "term,point1,point2,point3\nx1^0,0,2,0\nx1^1,-1,0,1\nx1^2,1,-2,1\n");
    EXPECT_EQ(testing::read_file(dir.file("PCoesE12_Pow.csv")),
              "point,term1,term2,term3\nx1=-1,1,-1,1\nx1=0,1,0,0\nx1=1,1,1,1\n");
    EXPECT_EQ(testing::read_file(dir.file("PCoesE12_points.csv")), "x1\n-1\n0\n1\n");
    EXPECT_EQ(testing::read_file(dir.file("PCoesE12_terms.csv")), "power_x1\n0\n1\n2\n");
    const std::string head = testing::read_file(dir.file("PCoesE12_head.csv"));
    EXPECT_NE(head.find("item,value\nnVT,1\nnOrdMax,2\nnCT,3\nnOrd(1),2\nnOrd(2),0\n"), std::string::npos);
    EXPECT_NE(head.find("\nCoeDiv,2\n"), std::string::npos);
    // Four lines: the header and one row for each of the three terms.
    EXPECT_NE(r.out.find("wrote PCoesE12_Coe.csv: 4 lines"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");  // too small for the star bar
    EXPECT_EQ(csv_names(dir.path()), (std::vector<std::string>{"PCoesE12_Coe.csv", "PCoesE12_Pow.csv",
                                                               "PCoesE12_head.csv", "PCoesE12_points.csv",
                                                               "PCoesE12_terms.csv"}));
}

// |text - q| relative to |q|, exactly enough: 320-bit floats hold every quad.
double relative_gap(const std::string& text, quad q) {
    // q must be finite, since GMP floats have neither infinity nor NaN.
    mpf_t a, b;
    mpf_init2(a, 320);
    mpf_init2(b, 320);
    // A text that is not a plain number, such as "nan", makes mpf_set_str return -1 and is
    // reported here.
    EXPECT_EQ(mpf_set_str(a, text.c_str(), 10), 0) << text;
    // The two parts are loaded one by one and added in 320 bits. Added as doubles, the low part
    // would be rounded away and the comparison would see about 16 digits only.
    mpf_set_d(b, q.hi);
    mpf_t lo;
    mpf_init2(lo, 320);
    mpf_set_d(lo, q.lo);
    mpf_add(b, b, lo);
    double gap = 0;
    // A zero q allows no relative measure, and dividing by it is an error in GMP. A zero text then
    // counts as gap 0, and other text as gap 1, far above the limits used below.
    if (mpf_sgn(b) == 0) {
        gap = mpf_sgn(a) == 0 ? 0.0 : 1.0;
    } else {
        mpf_sub(a, a, b);
        mpf_div(a, a, b);
        gap = std::abs(mpf_get_d(a));
    }
    // The memory of GMP floats is not freed on leaving the scope, so the function has a single way
    // out, past these calls.
    mpf_clear(a);
    mpf_clear(b);
    mpf_clear(lo);
    return gap;
}

TEST(BrenlowConvert, GoldenFilesReadBackWithinTheQuadPrecision) {
    temp_folder out;
    for (const char* name : {"one_variable_order_10_unscaled/PCoesU1a.bin", "one_variable_order_6/PCoesE16.bin",
                             "three_variables_orders_2_4_2/PCoesE3242.bin"}) {
        SCOPED_TRACE(name);
        const std::string input = testing::golden_dir() + "/" + name;
        const run_result r = brenlow(out.path(), {input, out.path()});
        ASSERT_EQ(r.exit_status, 0) << r.err;
        const coefficients_file file(input);
        const coefficients_view& f = file.view();
        // From "one_variable_order_6/PCoesE16.bin" the folder and the last 4 characters are cut,
        // leaving PCoesE16, to which the endings _Coe.csv and so on are added below.
        std::string base = std::string(name).substr(std::string(name).find('/') + 1);
        base = out.file(base.substr(0, base.size() - 4));

        const auto coe = read_csv(base + "_Coe.csv");
        const auto pow = read_csv(base + "_Pow.csv");
        // The sizes are asserted, not just expected, because the loops below index the rows by
        // term number and would read past the end of a short file.
        ASSERT_EQ(coe.size(), static_cast<std::size_t>(f.nCT()) + 1);
        ASSERT_EQ(pow.size(), static_cast<std::size_t>(f.nCT()) + 1);
        for (std::int32_t i = 1; i <= f.nCT(); ++i) {
            ASSERT_EQ(coe[i].size(), static_cast<std::size_t>(f.nCT()) + 1);
            // The first cell names the term of a Coe row and the point of a Pow row.
            std::string term;
            // Builds the label from the term table, for instance "x1^2 x2^0 x3^1" for the powers
            // 2, 0, 1. A power of zero is written out too.
            for (std::int32_t v = 1; v <= f.nVT(); ++v)
                term += (v > 1 ? " x" : "x") + std::to_string(v) + "^" + std::to_string(f.nVnC(v, i));
            EXPECT_EQ(coe[i][0], term);
            for (std::int32_t j = 1; j <= f.nCT(); ++j) {
                const quad c = f.coe_scaled(i, j), p = f.pow_scaled(i, j);
                const std::string& coe_text = coe[i][j];
                const std::string& pow_text = pow[i][j];
                // Files of the exact class are printed as whole numbers, the others as decimal
                // digits, so they need different yardsticks. stod rounds to a double, and the high
                // part is therefore enough to compare with.
                if (f.exact_class()) {
                    // The nearest integer: within a half of the quad.
                    EXPECT_LE(std::abs(std::stod(coe_text) - c.hi), 0.5) << i << "," << j;
                    EXPECT_EQ(coe_text.find('.'), std::string::npos);
                    EXPECT_LE(std::abs(std::stod(pow_text) - p.hi), 0.5) << i << "," << j;
                } else {
                    // Rounding to 32 significant digits is off by at most 5e-32 of the value,
                    // which leaves the limit of 1e-31 some room for the conversion to decimal.
                    EXPECT_LT(relative_gap(coe_text, c), 1e-31) << i << "," << j << " " << coe_text;
                    EXPECT_LT(relative_gap(pow_text, p), 1e-31) << i << "," << j << " " << pow_text;
                }
            }
        }
        const auto points = read_csv(base + "_points.csv");
        const auto terms = read_csv(base + "_terms.csv");
        ASSERT_EQ(points.size(), static_cast<std::size_t>(f.nCT()) + 1);
        ASSERT_EQ(terms.size(), static_cast<std::size_t>(f.nCT()) + 1);
        EXPECT_EQ(points[0][0], "x1");
        EXPECT_EQ(terms[0][0], "power_x1");
        for (std::int32_t r = 1; r <= f.nCT(); ++r) {
            // A Pow row's label holds the same coordinates as the points file.
            std::string point;
            for (std::int32_t v = 1; v <= f.nVT(); ++v) {
                // The term table also numbers the sample points: coordinate v of point r is the
                // sample value of variable v whose index is the power of v in term r. The same
                // nVnC(v, r) therefore serves both files in this loop.
                EXPECT_LT(relative_gap(points[r][v - 1], f.X(f.nVnC(v, r), v)), 1e-31) << points[r][v - 1];
                EXPECT_EQ(terms[r][v - 1], std::to_string(f.nVnC(v, r)));
                // Joined from the text of the points file and not from the quads, so the label
                // must agree with that file character by character.
                point += (v > 1 ? " x" : "x") + std::to_string(v) + "=" + points[r][v - 1];
            }
            EXPECT_EQ(pow[r][0], point);
        }
    }
}

TEST(BrenlowConvert, RefusesBadInputAndWritesNothing) {
    temp_folder dir;
    std::string bytes = testing::coefficients_bytes(testing::one_variable_order_2());
    // Cutting 16 bytes takes off one quad: 484 bytes become the 468 that the message must name.
    bytes.resize(bytes.size() - 16);
    testing::write_file(dir.file("cut.bin"), bytes);
    testing::coefficients_content twice = testing::one_variable_order_2();
    twice.nVnC = {0, 1, 1};  // term 3 repeats term 2: the powers matrix is singular
    testing::write_file(dir.file("twice.bin"), testing::coefficients_bytes(twice));
    testing::write_file(dir.file("good.bin"), testing::coefficients_bytes(testing::one_variable_order_2()));
    // Status 1 stands for a refused file or output folder, 2 for wrong usage.
    struct bad_case {
        std::vector<std::string> args;
        int status;
        const char* message;  // the whole first line of standard error, or its start
    };
    const bad_case cases[] = {
        // Every refusal of the input names the file first.
        {{"cut.bin"}, 1, "brenlow: cut.bin: the file is truncated: 468 bytes where"},
        {{"absent.bin"}, 1, "brenlow: absent.bin: cannot open: No such file or directory\n"},
        {{"--check", "cut.bin"}, 1, "brenlow: cut.bin: the file is truncated"},
        {{"."}, 1, "brenlow: .: not a regular file\n"},
        // The converter refuses a repeated term as the check does.
        {{"twice.bin"}, 1, "brenlow: twice.bin: the term table lists the powers of term 3 again (first at term 2)"},
        {{"--check", "twice.bin"}, 1, "brenlow: twice.bin: the term table lists the powers of term 3 again"},
        {{"good.bin", "missing"}, 1, "brenlow: output folder 'missing' does not exist\n"},
        {{"good.bin", "good.bin"}, 1, "brenlow: output folder 'good.bin' is not a folder\n"},
        {{}, 2, "brenlow: the conversion takes FILE.bin [OUTDIR], not 0 operands\n"},
        {{"--check"}, 2, "brenlow: --check takes FILE.bin, not 0 operands\n"},
        {{"--frobnicate", "x.bin"}, 2, "brenlow: The following argument was not expected: --frobnicate\n"},
        {{"a.bin", "b", "c"}, 2, "brenlow: the conversion takes FILE.bin [OUTDIR], not 3 operands\n"},
        {{"good.bin", "--min-digits", "5"}, 2, "brenlow: --min-digits goes with --check\n"},
        {{"--check", "good.bin", "--min-digits", "many"}, 2, "brenlow: Could not convert: --min-digits = many\n"},
    };
    // The cases share one folder and are not cleaned up between runs, so the single check after
    // the loop covers them all, those with a good file and a bad output folder or option included.
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.message);
        const run_result r = brenlow(dir.path(), c.args);
        EXPECT_EQ(r.exit_status, c.status);
        // rfind with position 0 can match at the very start only, so this asks whether standard
        // error begins with the message.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        if (c.status == 2) EXPECT_NE(r.err.find("Run 'brenlow --help' for the usage."), std::string::npos);
    }
    EXPECT_TRUE(csv_names(dir.path()).empty());
}

TEST(BrenlowConvert, OptionsMayFollowTheFileAndDoubleDashEndsThem) {
    temp_folder dir;
    const std::string bytes = testing::coefficients_bytes(testing::one_variable_order_2());
    testing::write_file(dir.file("good.bin"), bytes);
    // A name with a leading dash would be read as an option; the "--" in the run below is what
    // makes it an operand.
    testing::write_file(dir.file("-odd.bin"), bytes);
    const run_result after = brenlow(dir.path(), {"good.bin", "--check"});
    EXPECT_EQ(after.exit_status, 0) << after.err;
    EXPECT_NE(after.out.find("check passed"), std::string::npos) << after.out;
    EXPECT_TRUE(csv_names(dir.path()).empty()) << "--check taken for an output folder";

    const run_result dashed = brenlow(dir.path(), {"--", "-odd.bin"});
    EXPECT_EQ(dashed.exit_status, 0) << dashed.err;
    EXPECT_TRUE(testing::file_exists(dir.file("-odd_Coe.csv")));

    const run_result help = brenlow(dir.path(), {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // Help that was asked for goes to standard output with status 0, and nothing may appear on
    // standard error.
    EXPECT_EQ(help.err, "");
    for (const char* text : {"brenlow FILE.bin [OUTDIR]", "brenlow --check FILE.bin", "--min-digits", "--version",
                             "Exit status: 0 done (check passed), 1 file refused or output not written, 2 usage error,"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;

    const run_result version = brenlow(dir.path(), {"good.bin", "--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("brenlow [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;
    // The five files are those of -odd.bin from the run above. Converting good.bin as well would
    // have made ten.
    EXPECT_EQ(csv_names(dir.path()).size(), 5u) << "--version converted the file";
}

TEST(BrenlowConvert, FailedWriteLeavesNoPartialCsv) {
    temp_folder dir;
    const std::string input = testing::golden_dir() + "/one_variable_order_10_unscaled/PCoesU1a.bin";
    // An earlier complete conversion must survive a failed one untouched.
    testing::write_file(dir.file("PCoesU1a_Coe.csv"), "earlier\n");
    // The matrix files are some 4000 bytes: a 1000-byte limit fails the write.
    const run_result r = brenlow(dir.path(), {input, dir.path()}, 1000);
    EXPECT_EQ(r.exit_status, 1);
    // The message names the file by its own name, not the temporary one.
    EXPECT_EQ(r.err.rfind("brenlow: " + dir.file("PCoesU1a_Coe.csv") + ": cannot write: ", 0), 0u) << r.err;
    // The failure of one file must hold back the whole set, not just the file that met the limit.
    EXPECT_NE(r.err.find("(no .csv file written)\n"), std::string::npos) << r.err;
    // The earlier file must be the only one left, so neither a temporary file nor another CSV file
    // of the failed run may remain.
    EXPECT_EQ(testing::list_folder(dir.path()), std::vector<std::string>{"PCoesU1a_Coe.csv"});
    EXPECT_EQ(testing::read_file(dir.file("PCoesU1a_Coe.csv")), "earlier\n");
}

// Three variables of order 8 (729 terms, a million matrix values), with the
// term table of the grid and matrices left for the caller.
testing::coefficients_content grid_of_three_order_8(std::int32_t poly_class) {
    testing::coefficients_content c;
    c.head.nVT = 3;
    c.head.nOrdMax = 8;
    c.head.nCT = 729;
    c.head.nOrd[0] = c.head.nOrd[1] = c.head.nOrd[2] = 8;
    c.head.iPolyClass = poly_class;
    c.head.CoeDiv = c.head.PowDiv = testing::Q(1);
    // Room for 3 variables with 9 sample values each. They stay zero because the tests using this
    // grid look at no coordinate.
    c.X.assign(27, quad_zero);
    // The powers are the three digits of t in base 9, lowest first, which lists each combination
    // once. For t = 100 they are 1, 2, 1, as 1 + 2 * 9 + 1 * 81 = 100.
    for (int t = 0; t < 729; ++t) {
        c.nVnC.push_back(t % 9);
        c.nVnC.push_back(t / 9 % 9);
        c.nVnC.push_back(t / 81);
    }
    return c;
}

// An unscaled file whose million values have 32 digits each: a conversion
// long enough to be interrupted or cut under.
std::string long_conversion_file() {
    testing::coefficients_content c = grid_of_three_order_8(2);
    c.coe_scaled.reserve(729 * 729);
    // Sevenths have no finite decimal form, so their text runs to the full number of digits and
    // makes the conversion slow. Each matrix has 729 * 729 = 531441 entries.
    for (int k = 0; k < 729 * 729; ++k) c.coe_scaled.push_back(quad_div(quad_from_int(k % 1000 + 1), quad_from_int(7)));
    c.pow_scaled = c.coe_scaled;
    return testing::coefficients_bytes(c);
}

// Starts brenlow in folder with its output thrown away; returns its process id.
pid_t start_brenlow(const std::string& folder, const std::vector<std::string>& args) {
    // argv below points into these strings, so they must stay alive and unchanged until execv has
    // taken over.
    std::vector<std::string> all{BRENLOW_EXE};
    all.insert(all.end(), args.begin(), args.end());
    // The caller has to collect the process with waitpid. If fork fails, the -1 is handed back,
    // which is why the callers assert a positive id.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        // The child leaves by _exit, which skips the exit handlers and buffered output inherited
        // from the test program. As chdir comes before execv, BRENLOW_EXE must be a path that
        // holds from any folder.
        if (null < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

bool has_part_file(const std::string& folder) {
    for (const std::string& n : testing::list_folder(folder))
        if (n.find(".part") != std::string::npos) return true;
    return false;
}

// Waits until the conversion has its temporary files; false if it ended first.
bool wait_for_part_files(const std::string& folder, pid_t pid) {
    // 20000 pauses of 500 microseconds bound the wait at some 10 seconds, plus the time for
    // reading the folder.
    for (int k = 0; k < 20000; ++k) {
        if (has_part_file(folder)) return true;
        // WNOHANG makes this a glance and not a wait. If it finds the process ended it also
        // collects it, and a second waitpid for the same id would fail, so callers must stop on
        // false.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return false;
        ::usleep(500);
    }
    return false;
}

TEST(BrenlowConvert, AnInterruptRemovesEveryTemporaryFile) {
    temp_folder dir;
    testing::write_file(dir.file("long.bin"), long_conversion_file());
    // Both signals use the same folder. A .part file left by the first run would make the second
    // wait end at once and would show in the folder list.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        const pid_t pid = start_brenlow(dir.path(), {"long.bin"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for_part_files(dir.path(), pid)) << "the conversion ended before it could be interrupted";
        ASSERT_EQ(::kill(pid, sig), 0);
        int status = 0;
        // Waits for the end of the process before the folder is listed, since the temporary files
        // may still be there while it handles the signal.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // Ended by the same signal, as the shell expects of an interrupted program.
        EXPECT_TRUE(WIFSIGNALED(status));
        if (WIFSIGNALED(status)) EXPECT_EQ(WTERMSIG(status), sig);
        // The input alone remains: no temporary file and no finished CSV file either.
        EXPECT_EQ(testing::list_folder(dir.path()), std::vector<std::string>{"long.bin"});
    }
}

TEST(BrenlowConvert, AFileCutShortDuringTheConversionEndsNoRun) {
    // The file is read whole before the conversion starts, so cutting it while
    // the CSV files are being written changes nothing (a mapped file would end
    // the process with SIGBUS). A file cut before it is read is refused.
    temp_folder dir;
    const std::string bytes = long_conversion_file();
    testing::write_file(dir.file("long.bin"), bytes);
    const pid_t pid = start_brenlow(dir.path(), {"long.bin"});
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_part_files(dir.path(), pid)) << "the conversion ended before the file could be cut";
    // Cuts the file in place to a third of its length, so a process still reading it would find it
    // shorter.
    ASSERT_EQ(::truncate(dir.file("long.bin").c_str(), static_cast<off_t>(bytes.size() / 3)), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(csv_names(dir.path()).size(), 5u);

    // The second run starts from the cut file and must refuse it, which also shows that the cut
    // really took effect.
    const run_result again = brenlow(dir.path(), {"long.bin"});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.err.rfind("brenlow: long.bin: the file is truncated", 0), 0u) << again.err;
    EXPECT_FALSE(has_part_file(dir.path()));
}

TEST(BrenlowConvert, LongConversionShowsTheStarBar) {
    testing::coefficients_content c = grid_of_three_order_8(1);
    // Zeros and ones give short text. The number of values, not their length, makes this
    // conversion large enough for the bar.
    c.coe_scaled.assign(729 * 729, quad_zero);
    c.pow_scaled.assign(729 * 729, quad_one);
    temp_folder dir;
    testing::write_file(dir.file("big.bin"), testing::coefficients_bytes(c));
    const run_result r = brenlow(dir.path(), {"big.bin"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The whole of standard error is compared: 79 stars and a line end, with nothing before,
    // between or after.
    EXPECT_EQ(r.err, std::string(79, '*') + "\n");
    EXPECT_NE(r.out.find("wrote big_Pow.csv: 730 lines"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tavrick
