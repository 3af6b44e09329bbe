/*
 * Checks the exact side of brenlow from source to file: control files and binary sources go
 * through write_exact_file or run_exact, and the coefficient file that results is opened again and
 * checked entry by entry or through its head. The helpers nearest, value and same are the
 * yardstick, turning quads into exact rationals and back with GMP and MPFR and comparing them
 * without tolerance. The file tests work in temporary folders and also look at what a refused,
 * failed or interrupted run leaves there. The last tests take the layers below the file: rounding
 * of matrix entries, parsing of exact numbers and their decimal text.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gmpxx.h>
#include <mpfr.h>

#include "brenlow/exact_check.hpp"
#include "brenlow/exact_file.hpp"
#include "brenlow/exact_matrices.hpp"
#include "brenlow/exact_numbers.hpp"
#include "brenlow/fit.hpp"
#include "brenlow/modes.hpp"
#include "export/layout/coefficients_file.hpp"
#include "export/export_prep.hpp"
#include "run/state/run_state.hpp"
#include "support/coefficients_bytes.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tavrick::brenlow {
namespace {

using tavrick::testing::temp_folder;
using tavrick::testing::write_file;

// The quad nearest an exact rational, by MPFR directly.
quad nearest(const mpq_class& x) {
    mpfr_t r;
    // With 53 bits r has the precision of a double, so mpfr_set_q does the rounding and mpfr_get_d
    // returns the result unchanged within the normal range of double.
    mpfr_init2(r, 53);
    mpfr_set_q(r, x.get_mpq_t(), MPFR_RNDN);
    const double hi = mpfr_get_d(r, MPFR_RNDN);
    // The remainder is taken in rationals, so nothing is lost before the second rounding. For 1/3,
    // hi is the double just below it and lo is the double nearest to 1/3 - hi. hi must be finite,
    // since a rational cannot hold an infinity or a NaN.
    const mpq_class rest = x - mpq_class(hi);
    mpfr_set_q(r, rest.get_mpq_t(), MPFR_RNDN);
    const double lo = mpfr_get_d(r, MPFR_RNDN);
    mpfr_clear(r);
    return quad{hi, lo};
}

// A finite double is an integer times a power of two, so both parts and their sum convert without
// rounding: quad{3.0, 0x1p-60} becomes exactly 3 + 2^-60.
mpq_class value(quad q) { return mpq_class(q.hi) + mpq_class(q.lo); }

// A difference in the low part alone is enough to fail. A NaN does not match even itself, while
// 0.0 and -0.0 do match.
bool same(quad a, quad b) { return a.hi == b.hi && a.lo == b.lo; }

// The results of MATRIXEXPORTPREP that the file head also stores, for one matrix at a time.
struct analysis {
    quad max_scaled;
    std::int32_t digits, places;
};

// The program's own analysis over every entry of the unscaled matrix: the
// file's scaled entry divided by the factor, to the nearest quad (exact class
// entries are exact integers, so that is the nearest quad of the exact value).
analysis analyse_whole(const coefficients_view& f, bool coe) {
    const std::int64_t n = f.nCT();
    const quad factor = coe ? f.head().CoeDiv : f.head().PowDiv;
    std::vector<quad> a(static_cast<std::size_t>(n * n));
    for (std::int64_t j = 1; j <= n; ++j)
        for (std::int64_t i = 1; i <= n; ++i) {
            const quad s = coe ? f.coe_scaled(i, j) : f.pow_scaled(i, j);
            // i and j count from 1 and the array is filled column by column: with n = 3, entry (2,
            // 3) lands at 1 + 3 * 2 = 7. The division is done in rationals, so nearest does the
            // only rounding.
            a[static_cast<std::size_t>((i - 1) + n * (j - 1))] = nearest(value(s) / value(factor));
        }
    // The global state is emptied and given only the file's class, so that values left by an
    // earlier run cannot influence the analysis.
    state = TAVRICKDEF{};
    state.iPolyClass = f.head().iPolyClass;
    analysis r{};
    quad amin, amax;
    MATRIXEXPORTPREP(n, a.data(), factor, amin, amax, r.max_scaled, r.digits, r.places, 0);
    // Emptied again so that the class set above does not reach whatever runs next.
    state = TAVRICKDEF{};
    return r;
}

// The text becomes the whole Tavrick.ini of one run, and the name labels its failures through
// SCOPED_TRACE.
struct control_case {
    const char* name;
    const char* text;
};

const control_case control_cases[] = {
    {"exact class, orders 2 and 4", "1 2\n2 2,4\n0\n"},
    {"exact class, order 6", "1 1\n2 6\n0\n"},
    {"exact class, orders 8, 2", "1 2\n2 8,2\n0\n"},
    {"first line empty: orders 2, 2, 0, 0", "\n"},
    {"unscaled asked for, orders 4 and 2", "1 2\n2 4,2\n3 2\n0\n"},
    {"unscaled, order 10", "1 1\n2 10\n0\n"},
    {"unscaled, orders 20 and 0", "1 1\n2 20\n1 2\n0\n"},
    {"unscaled, orders 12 and 4", "1 2\n2 12,4\n0\n"},
};

TEST(ExactFile, HeadAnalysisIsTheProgramsOnTheWholeMatrices) {
    for (const control_case& c : control_cases) {
        SCOPED_TRACE(c.name);
        temp_folder dir;
        write_file(dir.file("Tavrick.ini"), c.text);
        exact_problem p = problem_of_control_file(dir.file("Tavrick.ini"));
        // Once the problem is held in p the global state is cleared, so the head cannot owe
        // anything to values that were still lying there.
        state = TAVRICKDEF{};
        write_exact_file(p, dir.file("out.bin"), 2);
        const coefficients_file file(dir.file("out.bin"));
        const coefficients_head& h = file.view().head();
        // analyse_whole overwrites the global state, so it is called only after the file has been
        // written and opened again.
        const analysis coe = analyse_whole(file.view(), true);
        const analysis pow = analyse_whole(file.view(), false);
        EXPECT_TRUE(same(h.CoeMaxScaled, coe.max_scaled)) << h.CoeMaxScaled.hi << " " << coe.max_scaled.hi;
        EXPECT_EQ(h.iCoeDigits, coe.digits);
        EXPECT_EQ(h.iCoeDeciPl, coe.places);
        EXPECT_TRUE(same(h.PowMaxScaled, pow.max_scaled)) << h.PowMaxScaled.hi << " " << pow.max_scaled.hi;
        EXPECT_EQ(h.iPowDigits, pow.digits);
        EXPECT_EQ(h.iPowDeciPl, pow.places);
    }
}

TEST(ExactFile, OneThreadAndTwoWriteTheSameBytes) {
    temp_folder dir;
    write_file(dir.file("Tavrick.ini"), "1 3\n2 4,6,2\n0\n");
    for (const int threads : {1, 2}) {
        // The problem is read anew for each thread count, so the second write does not start from
        // a p that the first one has already used.
        exact_problem p = problem_of_control_file(dir.file("Tavrick.ini"));
        write_exact_file(p, dir.file("out" + std::to_string(threads) + ".bin"), threads);
    }
    state = TAVRICKDEF{};
    EXPECT_EQ(tavrick::testing::read_file(dir.file("out1.bin")), tavrick::testing::read_file(dir.file("out2.bin")));
}

TEST(ExactFile, FollowsTheTermTableOfASourceFile) {
    // One variable of order 2 with its terms listed as 2, 0, 1: the exact file
    // keeps that order, and the check finds every entry exact.
    tavrick::testing::coefficients_content c = tavrick::testing::one_variable_order_2();
    c.nVnC = {2, 0, 1};
    temp_folder dir;
    write_file(dir.file("in.bin"), tavrick::testing::coefficients_bytes(c));
    // run_exact takes control files as well as binary sources, so this first makes sure that the
    // input is recognised as a binary one.
    ASSERT_TRUE(is_coefficients_file(dir.file("in.bin")));
    ASSERT_EQ(run_exact(dir.file("in.bin"), dir.file("out.bin")), 0);
    const coefficients_file out(dir.file("out.bin"));
    EXPECT_EQ(out.view().nVnC(1, 1), 2);
    const check_report r = check_exact(out.view());
    EXPECT_TRUE(r.passed());
    // The limit is exactly 0.0: an entry that is off by one unit in its low part would already
    // fail here.
    EXPECT_EQ(r.coe.max_abs_error, 0.0);
    EXPECT_EQ(r.pow.max_abs_error, 0.0);
}

TEST(ExactFile, RefusesATermTableThatRepeatsATerm) {
    tavrick::testing::coefficients_content c = tavrick::testing::one_variable_order_2();
    // Power 0 is listed twice and power 2 is missing, so the table has the right length but is not
    // a permutation of the terms.
    c.nVnC = {0, 1, 0};
    temp_folder dir;
    write_file(dir.file("in.bin"), tavrick::testing::coefficients_bytes(c));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_exact(dir.file("in.bin"), dir.file("out.bin")), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("brenlow: refused:"), std::string::npos) << err;
    EXPECT_NE(err.find("again"), std::string::npos) << err;
    // The one file left is in.bin, so the refusal leaves neither an output nor a temporary file.
    EXPECT_EQ(tavrick::testing::list_folder(dir.path()).size(), 1u);
}

TEST(ExactFile, RefusesASourceWithoutAScale) {
    // NaN needs its own case because every ordered comparison with it is false: a test for factor
    // <= 0 would stop 0 and -2 but let NaN through.
    for (const double factor : {0.0, -2.0, std::nan("")}) {
        SCOPED_TRACE(factor);
        tavrick::testing::coefficients_content c = tavrick::testing::one_variable_order_2();
        c.head.CoeDiv = quad{factor, 0.0};
        temp_folder dir;
        write_file(dir.file("in.bin"), tavrick::testing::coefficients_bytes(c));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_exact(dir.file("in.bin"), dir.file("out.bin")), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("CoeDiv is not a positive number"), std::string::npos) << err;
        EXPECT_FALSE(tavrick::testing::file_exists(dir.file("out.bin")));
    }
}

TEST(ExactFile, FailedWritesLeaveNoFile) {
    temp_folder dir;
    write_file(dir.file("Tavrick.ini"), "1 1\n2 4\n0\n");
    ::mkdir(dir.file("folder").c_str(), 0777);
    // The first target lies in a folder that does not exist; the second is itself an existing
    // folder, so no file can take its name.
    const std::string targets[] = {dir.file("no/such/folder/out.bin"), dir.file("folder")};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_exact(dir.file("Tavrick.ini"), target), 1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("brenlow: write failed"), std::string::npos) << err;
    }
    state = TAVRICKDEF{};
    const std::vector<std::string> left = tavrick::testing::list_folder(dir.path());
    EXPECT_EQ(left.size(), 2u);  // Tavrick.ini and the folder
}

TEST(ExactFile, MissingSourceIsRefused) {
    temp_folder dir;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_exact(dir.file("nothing.ini"), dir.file("out.bin")), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("brenlow: refused: cannot open"), std::string::npos) << err;
    EXPECT_FALSE(tavrick::testing::file_exists(dir.file("out.bin")));
}

#ifdef BRENLOW_EXE
TEST(ExactFile, AFullDiskKeepsTheOlderFile) {
    // Orders 20, 20: a 6 MB file against a 1 MB limit on the file size.
    temp_folder dir;
    write_file(dir.file("Tavrick.ini"), "1 2\n2 20,20\n0\n");
    // The older content is deliberately unlike a coefficient file, so any new bytes under this
    // name would show.
    write_file(dir.file("out.bin"), "an older file");
    tavrick::testing::run_options options;
    options.args = {"--exact", "Tavrick.ini", "out.bin"};
    options.file_size_limit_bytes = 1 << 20;
    const tavrick::testing::run_result r = tavrick::testing::run_program(BRENLOW_EXE, dir.path(), options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("brenlow: write failed, no partial file left: cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // This holds only if the new bytes stay out of out.bin until the file is complete; writing in
    // place would have destroyed the old content before the limit was hit.
    EXPECT_EQ(tavrick::testing::read_file(dir.file("out.bin")), "an older file");
    EXPECT_EQ(tavrick::testing::list_folder(dir.path()).size(), 2u);
}

TEST(ExactFile, InterruptRemovesTheTemporaryFile) {
    // Orders 20, 20, 4 (2205 terms, 156 MB): long enough to be caught while writing.
    temp_folder dir;
    write_file(dir.file("Tavrick.ini"), "1 3\n2 20,20,4\n0\n");
    // The program is started by hand, because the test has to act while it is still running.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit so that it does not flush copied output buffers or run
        // the exit handlers of the test program. Codes 100 and 101 tell a failed chdir from a
        // failed exec.
        if (chdir(dir.path().c_str()) != 0) _exit(100);
        execl(BRENLOW_EXE, BRENLOW_EXE, "--exact", "Tavrick.ini", "out.bin", static_cast<char*>(nullptr));
        _exit(101);
    }
    // Wait until the temporary file has some bytes, then interrupt.
    bool seen = false;
    // Up to 2000 looks with 5 ms between them, so at least 10 seconds pass before giving up.
    for (int k = 0; k < 2000 && !seen; ++k) {
        for (const std::string& name : tavrick::testing::list_folder(dir.path())) {
            struct stat st {};
            // The file may be renamed or removed between the listing and the stat; a failed stat
            // then just means another look. Asking for a size above 0 makes sure that writing has
            // begun.
            if (name.find(".part") != std::string::npos && ::stat(dir.file(name).c_str(), &st) == 0 && st.st_size > 0)
                seen = true;
        }
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The skip comes after waitpid, so the child is ended and reaped on this path too.
    if (!seen) GTEST_SKIP() << "the file was written before it could be interrupted";
    // Cleaning up and then exiting with a code is not enough: the program must end by SIGINT
    // itself, so that its parent can see it was interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(tavrick::testing::list_folder(dir.path()), std::vector<std::string>{"Tavrick.ini"});
}
#endif

TEST(ExactMatrices, EveryWayOfRoundingGivesTheNearestQuad) {
    // Random entries of products of three to five one-variable factors, with
    // dividing factors that make them integers, dyadic or neither; each
    // against MPFR's rounding of the exact product.
    const struct {
        std::vector<int> orders;
        quad scale;
    } cases[] = {
        {{20, 18, 14}, quad_one},
        {{4, 8, 8, 4}, quad{6.0 * 630 * 630 * 6, 0.0}},
        {{16, 4, 8}, quad{65536.0, 0.0}},
        {{20, 2, 12, 6, 10}, quad{3.0, 0x1p-60}},
    };
    std::uint64_t seed = 12345;
    // The seed is fixed, so each run draws the same entries. Unsigned overflow wraps modulo 2^64,
    // and the shift keeps the upper 31 bits, because the low bits of such a generator repeat after
    // short periods. The result lies in 0 to bound - 1.
    auto next = [&seed](int bound) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(bound));
    };
    // One context serves all 4 * 2 * 20000 = 160000 entries, so its counters add up over the cases
    // and no single case has to reach all three ways.
    entry_context ctx;
    for (const auto& c : cases) {
        for (const bool powers : {false, true}) {
            std::vector<one_variable_matrix> one;
            for (const int m : c.orders) one.push_back(powers ? one_variable_powers(m) : one_variable_inverse(m));
            const kronecker_matrix matrix(one, c.scale);
            for (int k = 0; k < 20000; ++k) {
                const exact_factor* f[coefficients_max_variables];
                mpq_class product = 1;
                for (std::size_t v = 0; v < one.size(); ++v) {
                    // i is drawn before j, since declarators in one declaration are evaluated from
                    // left to right; swapping them would change the sequence of entries.
                    const int i = next(one[v].size), j = next(one[v].size);
                    // Row i is reached by stepping from the start of column j, which must be the
                    // same element that at(i, j) returns for the reference product.
                    f[v] = matrix.column(static_cast<int>(v), j) + i;
                    product *= one[v].at(i, j);
                }
                // Even k include the dividing factor and odd k leave it out, so both forms are
                // tested equally often.
                const bool with_scale = k % 2 == 0;
                if (with_scale) product *= value(c.scale);
                const quad got = matrix.entry(f, with_scale, ctx);
                const quad want = nearest(product);
                ASSERT_TRUE(same(got, want)) << product.get_str() << ": " << got.hi << " " << got.lo;
            }
        }
    }
    // Every way was taken.
    EXPECT_GT(ctx.by_integers, 0);
    EXPECT_GT(ctx.by_approximation, 0);
    EXPECT_GT(ctx.by_exact, 0);
}

TEST(ExactNumbers, ParsesDecimalsAndFractionsExactly) {
    const struct {
        const char* text;
        const char* value;  // as p/q, empty when refused
    } cases[] = {
        {"0.5", "1/2"},      {"-1.5e-3", "-3/2000"}, {"007", "7"},      {"0.936", "117/125"},
        {".25", "1/4"},      {"5.", "5"},            {"+2E+2", "200"},  {"-12/08", "-3/2"},
        {"1e-40", "1/10000000000000000000000000000000000000000"},
        {"", ""},            {"-", ""},              {"1.2.3", ""},     {"e5", ""},
        {"1/0", ""},         {"1/-2", ""},           {"0x10", ""},      {"1,5", ""},
        {"1e", ""},          {"nan", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        mpq_class v;
        const bool ok = parse_exact_number(c.text, v);
        EXPECT_EQ(ok, *c.value != '\0');
        if (ok) {
            // The text is compared in lowest terms: -1.5e-3 is -15/10000 and must come out as
            // -3/2000. Leading zeros do not mean octal, so -12/08 is -12/8, which gives -3/2.
            EXPECT_EQ(v.get_str(), c.value);
        }
    }
}

TEST(ExactNumbers, RoundsOnceTo32Digits) {
    // The case that gives 10 is 10 - 5e-32, that is 32 nines and then a 5: rounding up carries
    // through every digit. Small values change to exponent form between 1/10000 and 1/100000.
    const struct {
        const char* value;
        const char* text;
    } cases[] = {
        {"1/3", "0.33333333333333333333333333333333"},
        {"2/3", "0.66666666666666666666666666666667"},
        {"-1/7", "-0.14285714285714285714285714285714"},
        {"0", "0"},
        {"247/2", "123.5"},
        {"10000000000000000000000000000000000000000", "1e+40"},
        {"1/10000", "0.0001"},
        {"1/100000", "1e-05"},
        {"1/1000", "0.001"},
        // A half in the 33rd digit goes away from zero, with its carry.
        {"20000000000000000000000000000001/20000000000000000000000000000000", "1.0000000000000000000000000000001"},
        {"-20000000000000000000000000000001/20000000000000000000000000000000", "-1.0000000000000000000000000000001"},
        {"199999999999999999999999999999999/20000000000000000000000000000000", "10"},
        {"199999999999999999999999999999997/20000000000000000000000000000000", "9.9999999999999999999999999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        mpq_class v(c.value);
        // Building an mpq_class from a string does not reduce the fraction, and GMP expects lowest
        // terms in its arithmetic.
        v.canonicalize();
        EXPECT_EQ(decimal_text(v), c.text);
    }
}

}  // namespace
}  // namespace tavrick::brenlow
