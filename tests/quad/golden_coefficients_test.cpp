// The powers matrix, its inverse and both scaled matrices against the bytes of
// the golden binary coefficients files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "problem/tables/powers_tables.hpp"
#include "quad/linear/accuracy_check.hpp"
#include "quad/linear/gauss_jordan.hpp"
#include "support/files.hpp"

namespace tavrick {
namespace {

// A golden file held in memory, with its header values and the offsets of its four tables: X,
// nVnC, the scaled inverse and the scaled powers matrix.
struct golden_file {
    std::string bytes;
    std::int32_t nVT = 0, nOrdMax = 0, nCT = 0;
    std::vector<std::int32_t> nOrd;  // 1-based
    quad CoeDiv{}, PowDiv{};
    // The header has a fixed length, so X starts at the same place in each file; the other offsets
    // depend on the counts.
    std::size_t x_at = 136, nvnc_at = 0, coe_at = 0, pow_at = 0;

    std::int32_t int_at(std::size_t offset) const {
        std::int32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    // Copied with memcpy because the offsets need not be aligned for a quad: PowDiv sits at 104.
    // The offset is not checked against the size.
    quad quad_at(std::size_t offset) const {
        quad v;
        std::memcpy(&v, bytes.data() + offset, 16);
        return v;
    }
};

golden_file read_golden(const std::string& folder, const std::string& name) {
    golden_file g;
    g.bytes = testing::read_file(testing::golden_dir() + "/" + folder + "/" + name);
    g.nVT = g.int_at(0);
    g.nOrdMax = g.int_at(4);
    g.nCT = g.int_at(8);
    // Slot 0 is a filler that makes the orders count from 1.
    g.nOrd.push_back(0);
    // The header has ten order slots, and all are read whatever nVT is.
    for (int v = 1; v <= 10; ++v) g.nOrd.push_back(g.int_at(12 + 4 * (v - 1)));
    g.CoeDiv = g.quad_at(64);
    g.PowDiv = g.quad_at(104);
    // For nVT = 1, nOrdMax = 6 and nCT = 7, X takes 7 quads, so nVnC starts at 136 + 112 = 248,
    // the inverse at 248 + 28 = 276 and the powers at 276 + 784 = 1060.
    g.nvnc_at = g.x_at + 16u * (g.nOrdMax + 1) * g.nVT;
    g.coe_at = g.nvnc_at + 4u * g.nVT * g.nCT;
    g.pow_at = g.coe_at + 16u * g.nCT * g.nCT;
    return g;
}

// Stricter than ==: -0 and +0 count as different.
bool same_bytes(const quad& a, const quad& b) { return std::memcmp(&a, &b, sizeof(quad)) == 0; }

struct golden_case {
    std::string folder, file;
};

TEST(GoldenCoefficients, TablesAndBothScaledMatricesMatchByteForByte) {
    const std::vector<golden_case> cases = {
        {"one_variable_order_10_unscaled", "PCoesU1a.bin"},
        {"one_variable_order_6", "PCoesE16.bin"},
        {"two_variables_orders_2_4", "PCoesE224.bin"},
        {"three_variables_orders_2_4_2", "PCoesE3242.bin"},
        {"first_line_empty", "PCoesE42200.bin"},
    };
    for (const golden_case& c : cases) {
        SCOPED_TRACE(c.folder);
        const golden_file g = read_golden(c.folder, c.file);
        const std::int64_t n = g.nCT;
        // The counts in the header must account for the whole file before the offsets are used
        // below; a wrong length would let the comparisons read past the end.
        ASSERT_EQ(g.bytes.size(), g.pow_at + 16u * n * n);

        std::vector<quad> X(static_cast<std::size_t>((g.nOrdMax + 1) * g.nVT), quad_zero);
        std::vector<std::int32_t> XRC(2 * g.nVT), nVnC(static_cast<std::size_t>(g.nVT * n));
        std::vector<quad> Pow(static_cast<std::size_t>(n * n), quad_one);
        build_powers_tables({g.nVT, g.nOrd.data(), g.nOrdMax, n, X.data(), XRC.data(), nVnC.data(),
                             Pow.data()});

        EXPECT_EQ(0, std::memcmp(X.data(), g.bytes.data() + g.x_at, 16 * X.size())) << "X";
        EXPECT_EQ(0, std::memcmp(nVnC.data(), g.bytes.data() + g.nvnc_at, 4 * nVnC.size())) << "nVnC";

        // The inverter overwrites its input, and the unscaled Pow is still needed for the
        // comparison below.
        std::vector<quad> Coe = Pow;
        std::vector<quad> vused(n);
        std::vector<std::int32_t> iRu(n), jCu(n);
        std::vector<quad> temp(n);
        quad valmin, detn;
        std::int32_t irank = 0;
        gauss_jordan_invert(n, Coe.data(), valmin, irank, detn, vused.data(),
                            {iRu.data(), jCu.data(), temp.data()}, nullptr);
        // A short rank would leave zeros in Coe in place of a full inverse.
        EXPECT_EQ(irank, n);

        // Mismatches are counted so that a wrong matrix gives one failure with a number, not one
        // for each element.
        int coe_mismatches = 0, pow_mismatches = 0;
        for (std::int64_t k = 0; k < n * n; ++k) {
            // CoeDiv and PowDiv are applied as factors. They come from the file itself, so this
            // checks the matrices and not how the factors were found.
            if (!same_bytes(quad_mul(Coe[k], g.CoeDiv), g.quad_at(g.coe_at + 16 * k))) ++coe_mismatches;
            if (!same_bytes(quad_mul(Pow[k], g.PowDiv), g.quad_at(g.pow_at + 16 * k))) ++pow_mismatches;
        }
        EXPECT_EQ(coe_mismatches, 0);
        EXPECT_EQ(pow_mismatches, 0);
    }
}

}  // namespace
}  // namespace tavrick
