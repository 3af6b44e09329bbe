/*
 * Checks that the matrices of a coefficient file are turned into text rows in a fixed order,
 * however many workers format them. numbered_file builds a file in memory whose entries encode
 * their own row and column, so a misplaced block shows up as a wrong number. The sink passed to
 * format_matrices_in_order gathers the text, or throws to test how the work is stopped. A last
 * test compares the cached text of quads with text formatted directly.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "brenlow/matrix_rows.hpp"
#include "support/coefficients_bytes.hpp"

namespace tavrick::brenlow {
namespace {

// Two variables of order 8: 81 terms, several blocks of rows per matrix, and
// every entry telling its own place: Coe(i, j) = 1000 i + j, Pow(i, j) = -(1000 i + j).
std::string numbered_file() {
    tavrick::testing::coefficients_content c;
    c.head.nVT = 2;
    c.head.nOrdMax = 8;
    c.head.nCT = 81;
    c.head.nOrd[0] = c.head.nOrd[1] = 8;
    c.head.iPolyClass = 1;
    c.head.CoeDiv = c.head.PowDiv = quad_one;
    // Nine sample points for each of the two variables, 18 in all.
    c.X.assign(18, quad_zero);
    for (int t = 0; t < 81; ++t) {
        // The first variable's power runs fastest: t = 10 gives powers 1 and 1.
        c.nVnC.push_back(t % 9);
        c.nVnC.push_back(t / 9);
    }
    // The entries are stored column by column, while the text comes out by rows. Since j stays
    // below 1000, no two places share a number.
    for (int j = 1; j <= 81; ++j)
        for (int i = 1; i <= 81; ++i) {
            c.coe_scaled.push_back(quad_from_int(1000 * i + j));
            c.pow_scaled.push_back(quad_from_int(-(1000 * i + j)));
        }
    return tavrick::testing::coefficients_bytes(c);
}

TEST(MatrixRows, BlocksComeBackInRowOrderWhateverTheWorkers) {
    const std::string bytes = numbered_file();
    const coefficients_view f =
        coefficients_view::parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::string coe_expected, pow_expected;
    for (int i = 1; i <= 81; ++i) {
        // Each row starts with its term (Coe) or its point (Pow; every sample value is 0 here).
        coe_expected += "x1^" + std::to_string((i - 1) % 9) + " x2^" + std::to_string((i - 1) / 9) + ",";
        pow_expected += "x1=0 x2=0,";
        for (int j = 1; j <= 81; ++j) {
            coe_expected += std::to_string(1000 * i + j) + (j < 81 ? "," : "\n");
            pow_expected += std::to_string(-(1000 * i + j)) + (j < 81 ? "," : "\n");
        }
    }
    for (int workers : {1, 2, 3, 4, 5, 8}) {
        SCOPED_TRACE(workers);
        std::string coe, pow;
        std::int64_t rows = 0;
        // The sink appends without sorting or locking, so it relies on blocks arriving one at a
        // time and already in order.
        format_matrices_in_order(f, workers, [&](which_matrix m, const std::string& text, std::int64_t n) {
            EXPECT_TRUE(m == which_matrix::pow || pow.empty()) << "Pow before the end of Coe";
            (m == which_matrix::coe ? coe : pow) += text;
            rows += n;
        });
        EXPECT_EQ(coe, coe_expected);
        EXPECT_EQ(pow, pow_expected);
        // 81 rows of Coe and 81 of Pow.
        EXPECT_EQ(rows, 162);
    }
}

TEST(MatrixRows, AFailingSinkStopsTheWorkers) {
    const std::string bytes = numbered_file();
    const coefficients_view f =
        coefficients_view::parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    int calls = 0;
    EXPECT_THROW(format_matrices_in_order(f, 2,
                                          [&](which_matrix, const std::string&, std::int64_t) {
                                              // The exception has to travel out of
                                              // format_matrices_in_order to the caller, and a
                                              // count that stays at 2 shows that no further block
                                              // was delivered after it.
                                              if (++calls == 2) throw std::runtime_error("disk full");
                                          }),
                 std::runtime_error);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace tavrick::brenlow

namespace tavrick::brenlow {
namespace {

TEST(MatrixRows, CachedDigitsAreTheDigitsOfTheExactQuad) {
    // Values that differ only in their low part, or only in sign, each keep their own text.
    const quad values[] = {{1.0, 0.0}, {1.0, 0x1p-100}, {1.0, -0x1p-100}, {-1.0, 0.0}, {0.0, 0.0}, {-0.0, 0.0},
                           quad_div(quad_one, quad_from_int(3)), {1.0, 0x1p-100}, {1.0, 0.0}};
    quad_text_cache cache;
    // The first round meets the values new and the later ones meet them again, so stored text is
    // compared as well as fresh text. 0.0 and -0.0 are equal under ==, and 1.0 with a low part of
    // 2^-100 has the same high part as plain 1.0, so neither test alone could tell the keys apart.
    for (int round = 0; round < 3; ++round)
        for (const quad q : values) {
            char cached[csv_number_max_chars], direct[csv_number_max_chars];
            const std::size_t n = cache.format(q, cached);
            ASSERT_EQ(std::string(cached, n), std::string(direct, format_quad_value(q, direct)));
        }
}

}  // namespace
}  // namespace tavrick::brenlow
