// The verdict of brenlow --check on the program's own files and on damaged
// copies of them, run as a user would.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "brenlow/exact_check.hpp"
#include "export/layout/coefficients_file.hpp"
#include "support/coefficients_bytes.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tavrick::brenlow {
namespace {

namespace t = tavrick::testing;

// Runs brenlow with folder handed to run_program, so tests may name a file in that folder without
// its path, as "damaged.bin" below.
t::run_result check_command(const std::string& folder, std::vector<std::string> args) {
    t::run_options o;
    o.args = std::move(args);
    return t::run_program(BRENLOW_EXE, folder, o);
}

// Runs the program on a control file in a fresh folder; returns the binary file's path.
std::string program_file(const t::temp_folder& dir, const std::string& control) {
    t::write_file(dir.file("Tavrick.ini"), control);
    const t::run_result run = t::run_program(t::tavrick_exe(), dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.out << run.err;
    // The length test comes first because size() is unsigned: for a name shorter than 4
    // characters, size() - 4 would wrap round and compare would throw. A file named just ".bin" is
    // passed over as well.
    for (const std::string& name : t::list_folder(dir.path()))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) return dir.file(name);
    // ADD_FAILURE records the failure but does not leave the function, so a path must still be
    // returned.
    ADD_FAILURE() << "no binary file written";
    return dir.file("none.bin");
}

TEST(CheckVerdict, TheProgramsFilesPassWithRoom) {
    // Problems of the measured table: the worst entry's correct digits there.
    struct problem {
        const char* control;
        int digits;
        // Compared as a ratio to 1 within 0.01, a tolerance of one percent, so the same test
        // serves 630 and 5.39e9.
        double kappa_per_variable;  // of the last variable
    };
    const problem problems[] = {
        {"1 3\n2 2,4,6\n3 1\n4 208408\n0\n", 27, 630.0},
        {"1 3\n2 10,10,6\n3 2\n4 208408\n0\n", 19, 630.0},
        {"1 2\n2 20,20\n3 2\n4 208408\n0\n", 11, 5.39e9},
    };
    // Each problem gets its own folder, since program_file takes the first .bin name it meets and
    // a file of an earlier problem could be taken for the new one.
    for (const problem& p : problems) {
        SCOPED_TRACE(p.control);
        t::temp_folder dir;
        const std::string path = program_file(dir, p.control);
        const coefficients_file file(path);
        const check_report r = check_exact(file.view());
        EXPECT_TRUE(r.passed());
        EXPECT_EQ(r.coe.beyond_bound, 0);
        // Room: the worst entry stays far inside its bound.
        EXPECT_LT(r.coe.worst_bound_ratio, 1e-3);
        EXPECT_LT(r.pow.worst_bound_ratio, 0.2);
        EXPECT_GE(r.coe.correct_digits(), p.digits);
        EXPECT_NEAR(r.kappa_per_variable.back() / p.kappa_per_variable, 1.0, 0.01);
        EXPECT_TRUE(r.head.passed()) << (r.head.faults.empty() ? "" : r.head.faults[0]);

        // The command must reach the verdict of the direct call on the same file: the digit count
        // looked for in its output is the one r holds.
        const t::run_result run = check_command(dir.path(), {path, "--check"});
        EXPECT_EQ(run.exit_status, 0) << run.out;
        EXPECT_NE(run.out.find("\ncheck passed\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("  Coe has " + std::to_string(r.coe.correct_digits()) +
                               " correct significant digits in its worst entry and "),
                  std::string::npos)
            << run.out;
    }
}

TEST(CheckVerdict, MinDigitsIsTheUsersOwnBar) {
    t::temp_folder dir;
    const std::string path = program_file(dir, "1 2\n2 20,20\n3 2\n4 208408\n0\n");
    // The digits are measured first rather than written down, so the test holds whatever the exact
    // count is. With 11 measured, asking for 11 must pass and asking for 12 must fail.
    const int digits = check_exact(coefficients_file(path).view()).coe.correct_digits();
    // correct_digits() gives -1 for a matrix without error, which would make no sensible bar, so
    // the test stops here on less than 1.
    ASSERT_GE(digits, 1);
    const t::run_result met = check_command(dir.path(), {"--check", "--min-digits", std::to_string(digits), path});
    EXPECT_EQ(met.exit_status, 0) << met.out;
    EXPECT_NE(met.out.find("--min-digits asks for " + std::to_string(digits) + " in the worst entry: met\n"),
              std::string::npos)
        << met.out;
    // The operand stands between the options here and after them above; both orders must be
    // understood.
    const t::run_result unmet = check_command(dir.path(), {"--check", path, "--min-digits", std::to_string(digits + 1)});
    EXPECT_EQ(unmet.exit_status, exit_check_failed) << unmet.out;
    EXPECT_NE(unmet.out.find("in the worst entry: NOT met\n"), std::string::npos) << unmet.out;
    EXPECT_NE(unmet.out.find("\ncheck FAILED: fewer digits than --min-digits asks\n"), std::string::npos);
}

// A damaged copy of an unscaled file of the program (orders 10, 12; 143 terms).
struct damage {
    // One way to spoil a file. apply changes bytes in place, while f shows the undamaged original,
    // so values and offsets can still be read from f after bytes has changed.
    const char* what;
    std::function<void(std::string& bytes, const coefficients_view& f)> apply;
    const char* message;  // a line, or part of one, of the report
};

// Overwrites the 16 bytes of one quad at byte offset at. Replacing 16 bytes by 16 keeps the length
// of the file, so the offsets of the layout still hold afterwards.
void put_quad(std::string& bytes, std::uint64_t at, quad q) {
    std::string b;
    t::append_quad(b, q);
    bytes.replace(at, 16, b);
}

// Byte offset of Coe(i,j), counted from 1 and stored column by column, i running fastest. With 143
// terms, Coe(3,4) is element 2 + 143 * 3 = 431, which lies 6896 bytes after coe_offset.
std::uint64_t coe_at(const coefficients_view& f, std::int64_t i, std::int64_t j) {
    return f.layout().coe_offset + 16 * static_cast<std::uint64_t>((i - 1) + f.nCT() * (j - 1));
}

// The place of the largest |entry| of Coe.
void find_largest(const coefficients_view& f, std::int64_t& big_i, std::int64_t& big_j) {
    // Starting below zero lets the first entry win even if it is 0, so big_i and big_j are set for
    // a matrix of zeros too.
    double big = -1;
    for (std::int64_t j = 1; j <= f.nCT(); ++j)
        for (std::int64_t i = 1; i <= f.nCT(); ++i) {
            // The high part is enough to rank the entries. Among equals the first in column order
            // is kept, because the comparison is strict.
            const double v = std::fabs(f.coe_scaled(i, j).hi);
            if (v > big) {
                big = v;
                big_i = i;
                big_j = j;
            }
        }
}

TEST(CheckVerdict, EveryKindOfDamageFails) {
    const std::string original = t::read_file(t::golden_dir() + "/two_variables_orders_10_12_unscaled/PCoesU2ac.bin");
    const damage cases[] = {
        {"the largest entry doubled",
         [](std::string& b, const coefficients_view& f) {
             std::int64_t bi = 0, bj = 0;
             find_largest(f, bi, bj);
             const quad q = f.coe_scaled(bi, bj);
             put_quad(b, coe_at(f, bi, bj), quad_add(q, q));
         },
         "1 entry beyond the bound"},
        {"an exact zero held as 1.3e5",
         [](std::string& b, const coefficients_view& f) {
             // Term 1 is the constant, whose coefficient is the value at the
             // middle point (every coordinate 0): it is exactly 0 at point 1.
             put_quad(b, coe_at(f, 1, 1), quad{1.3e5, 0.0});
         },
         "Coe has 0 correct significant digits in its worst entry"},
        {"a NaN entry",
         [](std::string& b, const coefficients_view& f) {
             put_quad(b, coe_at(f, 3, 4), quad{std::numeric_limits<double>::quiet_NaN(), 0.0});
         },
         "1 infinite or NaN entry, first at (3,4)"},
        {"a garbage column (column 5 holds column 6)",
         [](std::string& b, const coefficients_view& f) {
             // A column lies in one piece, 16 * 143 = 2288 bytes, so a single replace copies it.
             // substr makes its own copy before b is changed.
             b.replace(coe_at(f, 1, 5), 16 * static_cast<std::size_t>(f.nCT()),
                       b.substr(coe_at(f, 1, 6), 16 * static_cast<std::size_t>(f.nCT())));
         },
         "entries beyond the bound"},
        {"a sample value one unit of the last place off",
         [](std::string& b, const coefficients_view& f) {
             // The first index of X starts at 0, so X(1,1) is the second quad and lies 16 bytes
             // after x_offset. nextafter moves the high part by the smallest step a double allows.
             const quad x = f.X(1, 1);
             put_quad(b, f.layout().x_offset + 16, quad{std::nextafter(x.hi, 1.0), x.lo});
         },
         "1 sample value wrong, first X(1,1) is"},
        {"a stale CoeMaxScaled",
         [](std::string& b, const coefficients_view& f) {
             // CoeMaxScaled lies at byte 80 of the file and iCoeDigits, used in the next case, at
             // byte 56. The matrices stay intact, so the failure must come from comparing the head
             // with them.
             put_quad(b, 80, quad_add(f.head().CoeMaxScaled, f.head().CoeMaxScaled));
         },
         "CoeMaxScaled in the head is"},
        {"a stale iCoeDigits",
         [](std::string& b, const coefficients_view& f) {
             std::string v;
             t::append_int32(v, f.head().iCoeDigits + 1);
             b.replace(56, 4, v);
         },
         "iCoeDigits in the head is"},
        {"a powers entry off in its 20th digit",
         [](std::string& b, const coefficients_view& f) {
             // Element (3,8) counted from 0: 2 + 143 * 7 = 1003, or 16048 bytes after pow_offset.
             const std::uint64_t at = f.layout().pow_offset + 16 * static_cast<std::uint64_t>(2 + f.nCT() * 7);
             const quad p = f.pow_scaled(3, 8);
             // The change goes into the low part, because a double carries about 16 digits and
             // adding 1e-20 of the value to the high part would leave it unchanged.
             put_quad(b, at, quad{p.hi, p.lo + p.hi * 1e-20});
         },
         "1 entry beyond the bound"},
    };
    t::temp_folder dir;
    for (const damage& d : cases) {
        SCOPED_TRACE(d.what);
        // A fresh copy for each case, so that one damage does not add to the next.
        std::string bytes = original;
        // The view is parsed from original and not from the copy about to be damaged; original
        // must outlive it.
        const coefficients_view f =
            coefficients_view::parse(reinterpret_cast<const unsigned char*>(original.data()), original.size());
        d.apply(bytes, f);
        t::write_file(dir.file("damaged.bin"), bytes);
        const t::run_result r = check_command(dir.path(), {"--check", "damaged.bin"});
        EXPECT_EQ(r.exit_status, exit_check_failed) << r.out << r.err;
        EXPECT_NE(r.out.find(d.message), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\ncheck FAILED: "), std::string::npos) << r.out;
        // Never a word of exactness beside a damaged entry.
        EXPECT_EQ(r.out.find("every nonzero entry exact"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Coe is exact"), std::string::npos) << r.out;
    }
    // The counterproof: the same bytes without damage pass by the same route, so the failures
    // above come from the damage and not from the file or the way it is written out.
    t::write_file(dir.file("intact.bin"), original);
    const t::run_result intact = check_command(dir.path(), {"--check", "intact.bin"});
    EXPECT_EQ(intact.exit_status, 0) << intact.out;
}

}  // namespace
}  // namespace tavrick::brenlow
