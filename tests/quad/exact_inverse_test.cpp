// The computed Coe against the exact inverse of the powers matrix. Pow is the
// Kronecker product of one-variable Vandermonde matrices (variable 1 the
// fastest index), so its exact inverse is the product, entry by entry, of the
// exact one-variable inverses.
#include <gtest/gtest.h>

#include <gmpxx.h>

#include <algorithm>
#include <string>
#include <vector>

#include "problem/tables/powers_tables.hpp"
#include "quad/linear/gauss_jordan.hpp"

namespace tavrick {
namespace {

using rational_matrix = std::vector<std::vector<mpq_class>>;

// Exact inverse of V(s, p) = x_s^p, x_s = (2s - m)/m, by Gauss-Jordan on rationals.
// The result is indexed (power, sample).
rational_matrix exact_vandermonde_inverse(int m) {
    const int n = m + 1;
    rational_matrix a(n, std::vector<mpq_class>(2 * n));
    for (int s = 0; s < n; ++s) {
        const mpq_class x(2 * s - m, m == 0 ? 1 : m);
        mpq_class power = 1;
        for (int p = 0; p < n; ++p) {
            a[s][p] = power;
            power *= x;
        }
        a[s][n + s] = 1;
    }
    for (int k = 0; k < n; ++k) {
        int pivot = k;
        while (a[pivot][k] == 0) ++pivot;
        std::swap(a[k], a[pivot]);
        const mpq_class inv = 1 / a[k][k];
        for (auto& e : a[k]) e *= inv;
        for (int i = 0; i < n; ++i) {
            if (i == k || a[i][k] == 0) continue;
            const mpq_class f = a[i][k];
            for (int j = 0; j < 2 * n; ++j) a[i][j] -= f * a[k][j];
        }
    }
    rational_matrix inv(n, std::vector<mpq_class>(n));
    for (int p = 0; p < n; ++p)
        for (int s = 0; s < n; ++s) inv[p][s] = a[p][n + s];
    return inv;
}

mpq_class exact_value(quad q) { return mpq_class(q.hi) + mpq_class(q.lo); }

struct grid_result {
    std::int64_t n = 1;
    std::int32_t irank = 0;
    std::vector<quad> coe;
    std::vector<mpq_class> exact;  // column by column, like coe
};

grid_result invert_grid(const std::vector<std::int32_t>& orders) {
    grid_result g;
    const std::int32_t nVT = static_cast<std::int32_t>(orders.size());
    std::vector<std::int32_t> nOrd{0};
    std::int32_t nOrdMax = 0;
    for (std::int32_t m : orders) {
        nOrd.push_back(m);
        nOrdMax = std::max(nOrdMax, m);
        g.n *= m + 1;
    }
    const std::int64_t n = g.n;
    std::vector<quad> X(static_cast<std::size_t>((nOrdMax + 1) * nVT), quad_zero);
    std::vector<std::int32_t> XRC(2 * nVT), nVnC(static_cast<std::size_t>(nVT * n));
    g.coe.assign(static_cast<std::size_t>(n * n), quad_one);
    build_powers_tables({nVT, nOrd.data(), nOrdMax, n, X.data(), XRC.data(), nVnC.data(), g.coe.data()});

    std::vector<quad> vused(n), temp(n);
    std::vector<std::int32_t> iRu(n), jCu(n);
    quad valmin, detn;
    gauss_jordan_invert(n, g.coe.data(), valmin, g.irank, detn, vused.data(),
                        {iRu.data(), jCu.data(), temp.data()}, nullptr);

    std::vector<rational_matrix> inverse_1d;
    for (std::int32_t m : orders) inverse_1d.push_back(exact_vandermonde_inverse(m));
    g.exact.resize(static_cast<std::size_t>(n * n));
    for (std::int64_t c = 0; c < n; ++c)
        for (std::int64_t r = 0; r < n; ++r) {
            mpq_class e = 1;
            for (std::int32_t v = 0; v < nVT; ++v)
                e *= inverse_1d[v][nVnC[v + nVT * r]][nVnC[v + nVT * c]];
            g.exact[r + n * c] = e;
        }
    return g;
}

TEST(ExactInverse, CoeAgreesNormwiseWithTheExactInverse) {
    const std::vector<std::vector<std::int32_t>> grids = {{6}, {10}, {2, 4}, {4, 6}, {10, 2}, {8, 8}, {2, 2, 0}};
    for (const auto& orders : grids) {
        std::string name;
        for (std::int32_t m : orders) name += std::to_string(m) + " ";
        SCOPED_TRACE("orders " + name);
        const grid_result g = invert_grid(orders);
        EXPECT_EQ(g.irank, g.n);
        mpq_class largest_error = 0, largest = 0;
        for (std::size_t k = 0; k < g.exact.size(); ++k) {
            const mpq_class err = abs(exact_value(g.coe[k]) - g.exact[k]);
            if (err > largest_error) largest_error = err;
            const mpq_class mag = abs(g.exact[k]);
            if (mag > largest) largest = mag;
        }
        const double relative = mpq_class(largest_error / largest).get_d();
        EXPECT_LT(relative, 1e-26);
    }
}

TEST(ExactInverse, ExactClassScaledValuesRoundToTheExactIntegers) {
    // With D the common denominator of the exact inverse, D * Coe rounds to
    // the integers D * inverse for the orders of the exact class.
    const std::vector<std::vector<std::int32_t>> grids = {{2}, {6}, {8}, {2, 4}, {2, 4, 2}, {6, 8}};
    for (const auto& orders : grids) {
        std::string name;
        for (std::int32_t m : orders) name += std::to_string(m) + " ";
        SCOPED_TRACE("orders " + name);
        const grid_result g = invert_grid(orders);
        mpz_class D = 1;
        for (const mpq_class& e : g.exact) mpz_lcm(D.get_mpz_t(), D.get_mpz_t(), e.get_den_mpz_t());
        ASSERT_TRUE(D < (mpz_class(1) << 52));  // a binary64 whole number
        const quad div{D.get_d(), 0.0};
        int wrong = 0;
        for (std::size_t k = 0; k < g.exact.size(); ++k) {
            const mpq_class scaled = exact_value(quad_mul(g.coe[k], div));
            const mpq_class want = g.exact[k] * D;
            // Nearest integer: within one half of the exact integer.
            if (abs(scaled - want) >= mpq_class(1, 2)) ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace tavrick
