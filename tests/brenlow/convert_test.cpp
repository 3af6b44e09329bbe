#include <gtest/gtest.h>

#include <gmp.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "export/coefficients_file.hpp"
#include "support/coefficients_bytes.hpp"
#include "support/files.hpp"
#include "support/process.hpp"

namespace tavrick {
namespace {

using testing::run_options;
using testing::run_program;
using testing::run_result;
using testing::temp_folder;

run_result brenlow(const std::string& folder, std::vector<std::string> args, long file_size_limit = -1) {
    run_options o;
    o.args = std::move(args);
    o.file_size_limit_bytes = file_size_limit;
    return run_program(BRENLOW_EXE, folder, o);
}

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

std::vector<std::string> csv_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& n : testing::list_folder(folder))
        if (n.find(".csv") != std::string::npos) names.push_back(n);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BrenlowConvert, SmallestFileGivesTheIntegersOfTwiceCoe) {
    temp_folder dir;
    testing::write_file(dir.file("PCoesE12.bin"), testing::coefficients_bytes(testing::one_variable_order_2()));
    const run_result r = brenlow(dir.path(), {"PCoesE12.bin"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(testing::read_file(dir.file("PCoesE12_Coe.csv")), "point1,point2,point3\n0,2,0\n-1,0,1\n1,-2,1\n");
    EXPECT_EQ(testing::read_file(dir.file("PCoesE12_Pow.csv")), "term1,term2,term3\n1,-1,1\n1,0,0\n1,1,1\n");
    EXPECT_EQ(testing::read_file(dir.file("PCoesE12_points.csv")), "x1\n-1\n0\n1\n");
    EXPECT_EQ(testing::read_file(dir.file("PCoesE12_terms.csv")), "power_x1\n0\n1\n2\n");
    const std::string head = testing::read_file(dir.file("PCoesE12_head.csv"));
    EXPECT_NE(head.find("item,value\nnVT,1\nnOrdMax,2\nnCT,3\nnOrd(1),2\nnOrd(2),0\n"), std::string::npos);
    EXPECT_NE(head.find("\nCoeDiv,2\n"), std::string::npos);
    EXPECT_NE(r.out.find("wrote PCoesE12_Coe.csv: 4 lines"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");  // too small for the star bar
    EXPECT_EQ(csv_names(dir.path()), (std::vector<std::string>{"PCoesE12_Coe.csv", "PCoesE12_Pow.csv",
                                                               "PCoesE12_head.csv", "PCoesE12_points.csv",
                                                               "PCoesE12_terms.csv"}));
}

// |text - q| relative to |q|, exactly enough: 320-bit floats hold every quad.
double relative_gap(const std::string& text, quad q) {
    mpf_t a, b;
    mpf_init2(a, 320);
    mpf_init2(b, 320);
    EXPECT_EQ(mpf_set_str(a, text.c_str(), 10), 0) << text;
    mpf_set_d(b, q.hi);
    mpf_t lo;
    mpf_init2(lo, 320);
    mpf_set_d(lo, q.lo);
    mpf_add(b, b, lo);
    double gap = 0;
    if (mpf_sgn(b) == 0) {
        gap = mpf_sgn(a) == 0 ? 0.0 : 1.0;
    } else {
        mpf_sub(a, a, b);
        mpf_div(a, a, b);
        gap = std::abs(mpf_get_d(a));
    }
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
        std::string base = std::string(name).substr(std::string(name).find('/') + 1);
        base = out.file(base.substr(0, base.size() - 4));

        const auto coe = read_csv(base + "_Coe.csv");
        const auto pow = read_csv(base + "_Pow.csv");
        ASSERT_EQ(coe.size(), static_cast<std::size_t>(f.nCT()) + 1);
        ASSERT_EQ(pow.size(), static_cast<std::size_t>(f.nCT()) + 1);
        for (std::int32_t i = 1; i <= f.nCT(); ++i) {
            ASSERT_EQ(coe[i].size(), static_cast<std::size_t>(f.nCT()));
            for (std::int32_t j = 1; j <= f.nCT(); ++j) {
                const quad c = f.coe_scaled(i, j), p = f.pow_scaled(i, j);
                if (f.exact_class()) {
                    // The nearest integer: within a half of the quad.
                    EXPECT_LE(std::abs(std::stod(coe[i][j - 1]) - c.hi), 0.5) << i << "," << j;
                    EXPECT_EQ(coe[i][j - 1].find('.'), std::string::npos);
                    EXPECT_LE(std::abs(std::stod(pow[i][j - 1]) - p.hi), 0.5) << i << "," << j;
                } else {
                    EXPECT_LT(relative_gap(coe[i][j - 1], c), 1e-31) << i << "," << j << " " << coe[i][j - 1];
                    EXPECT_LT(relative_gap(pow[i][j - 1], p), 1e-31) << i << "," << j << " " << pow[i][j - 1];
                }
            }
        }
        const auto points = read_csv(base + "_points.csv");
        const auto terms = read_csv(base + "_terms.csv");
        ASSERT_EQ(points.size(), static_cast<std::size_t>(f.nCT()) + 1);
        ASSERT_EQ(terms.size(), static_cast<std::size_t>(f.nCT()) + 1);
        EXPECT_EQ(points[0][0], "x1");
        EXPECT_EQ(terms[0][0], "power_x1");
        for (std::int32_t r = 1; r <= f.nCT(); ++r)
            for (std::int32_t v = 1; v <= f.nVT(); ++v) {
                EXPECT_LT(relative_gap(points[r][v - 1], f.X(f.nVnC(v, r), v)), 1e-31) << points[r][v - 1];
                EXPECT_EQ(terms[r][v - 1], std::to_string(f.nVnC(v, r)));
            }
    }
}

TEST(BrenlowConvert, RefusesBadInputAndWritesNothing) {
    temp_folder dir;
    std::string bytes = testing::coefficients_bytes(testing::one_variable_order_2());
    bytes.resize(bytes.size() - 16);
    testing::write_file(dir.file("cut.bin"), bytes);
    struct bad_case {
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const bad_case cases[] = {
        {{"cut.bin"}, 1, "brenlow: refused: cut.bin: the file is truncated: 468 bytes where"},
        {{"absent.bin"}, 1, "brenlow: refused: cannot open absent.bin"},
        {{"--check", "cut.bin"}, 1, "the file is truncated"},
        {{}, 2, "usage: brenlow FILE.bin [OUTDIR]"},
        {{"--check"}, 2, "usage:"},
        {{"--frobnicate", "x.bin"}, 2, "unknown option --frobnicate"},
        {{"a.bin", "b", "c"}, 2, "usage:"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.message);
        const run_result r = brenlow(dir.path(), c.args);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(csv_names(dir.path()).empty());
}

TEST(BrenlowConvert, FailedWriteLeavesNoPartialCsv) {
    temp_folder dir;
    const std::string input = testing::golden_dir() + "/one_variable_order_10_unscaled/PCoesU1a.bin";
    // An earlier complete conversion must survive a failed one untouched.
    testing::write_file(dir.file("PCoesU1a_Coe.csv"), "earlier\n");
    // The matrix files are some 4000 bytes: a 1000-byte limit fails the write.
    const run_result r = brenlow(dir.path(), {input, dir.path()}, 1000);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("write failed, no partial .csv left: cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(testing::list_folder(dir.path()), std::vector<std::string>{"PCoesU1a_Coe.csv"});
    EXPECT_EQ(testing::read_file(dir.file("PCoesU1a_Coe.csv")), "earlier\n");

    const run_result missing = brenlow(dir.path(), {input, dir.file("no/such/folder")});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_NE(missing.err.find("cannot create"), std::string::npos) << missing.err;
}

TEST(BrenlowConvert, LongConversionShowsTheStarBar) {
    // Three variables of order 8: 729 terms, a million matrix values.
    testing::coefficients_content c;
    c.head.nVT = 3;
    c.head.nOrdMax = 8;
    c.head.nCT = 729;
    c.head.nOrd[0] = c.head.nOrd[1] = c.head.nOrd[2] = 8;
    c.head.iPolyClass = 1;
    c.head.CoeDiv = c.head.PowDiv = testing::Q(1);
    c.X.assign(27, quad_zero);
    for (int t = 0; t < 729; ++t) {
        c.nVnC.push_back(t % 9);
        c.nVnC.push_back(t / 9 % 9);
        c.nVnC.push_back(t / 81);
    }
    c.coe_scaled.assign(729 * 729, quad_zero);
    c.pow_scaled.assign(729 * 729, quad_one);
    temp_folder dir;
    testing::write_file(dir.file("big.bin"), testing::coefficients_bytes(c));
    const run_result r = brenlow(dir.path(), {"big.bin"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, std::string(79, '*') + "\n");
    EXPECT_NE(r.out.find("wrote big_Pow.csv: 730 lines"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tavrick
