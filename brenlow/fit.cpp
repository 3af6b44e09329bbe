/*
 * Computes polynomial coefficients from values at a file's sample points, by two routes.
 * read_values supplies one rational per point; exact_fit lays them on a full grid with one axis
 * per variable, applies each variable's exact inverse along its axis and reads the coefficients
 * off the same grid; quad_fit multiplies by the file's own matrix in quad arithmetic. Both fits
 * index values up to nCT without checking its length, so callers must pass at least that many, in
 * sample point order.
 */
#include "brenlow/fit.hpp"

#include "brenlow/exact_numbers.hpp"
#include "brenlow/nearest_quad.hpp"
#include "brenlow/one_variable_exact.hpp"

namespace tavrick::brenlow {

std::vector<mpq_class> read_values(const std::string& path, std::size_t expected_count) {
    const std::vector<number_row> rows = read_number_rows(path, 1);
    // rows[expected_count] is the first surplus row, so the message names the line where the
    // excess begins; with too few rows there is no line to name.
    if (rows.size() > expected_count)
        throw coefficients_file_error(path + " line " + std::to_string(rows[expected_count].line) +
                                      ": more values than the " + std::to_string(expected_count) +
                                      " sample points of the file");
    if (rows.size() < expected_count)
        throw coefficients_file_error(path + ": " + std::to_string(rows.size()) + " values where the file's " +
                                      std::to_string(expected_count) + " sample points need one each");
    std::vector<mpq_class> values;
    values.reserve(rows.size());
    for (const number_row& r : rows) values.push_back(r.values[0]);
    return values;
}

std::vector<mpq_class> exact_fit(const coefficients_view& f, const std::vector<mpq_class>& values) {
    const int nv = f.nVT();
    const std::int64_t n = f.nCT();
    std::vector<std::int64_t> stride(static_cast<std::size_t>(nv));
    std::int64_t size = 1;
    // Variable 1 varies fastest. Orders 2 and 3 give strides 1 and 3 and a grid of 3 * 4 = 12
    // cells.
    for (int v = 0; v < nv; ++v) {
        stride[static_cast<std::size_t>(v)] = size;
        size *= f.order(v + 1) + 1;
    }
    // The term table serves both ways: c is a sample point when the grid is filled and a term when
    // the coefficients are read back.
    auto grid_index = [&](std::int32_t c) {
        std::int64_t g = 0;
        for (int v = 0; v < nv; ++v) g += f.nVnC(v + 1, c) * stride[static_cast<std::size_t>(v)];
        return g;
    };

    // Integers over one denominator: the values' common one, then each
    // variable's.
    mpz_class den = 1;
    for (const mpq_class& q : values) mpz_lcm(den.get_mpz_t(), den.get_mpz_t(), q.get_den_mpz_t());
    std::vector<mpz_class> grid(static_cast<std::size_t>(size));
    // Cells that no sample point maps to keep the zero of a new mpz_class.
    std::vector<bool> filled(static_cast<std::size_t>(size), false);
    for (std::int32_t j = 1; j <= n; ++j) {
        const mpq_class& q = values[static_cast<std::size_t>(j - 1)];
        const std::int64_t g = grid_index(j);
        if (filled[static_cast<std::size_t>(g)])
            throw coefficients_file_error("the term table lists sample point " + std::to_string(j) +
                                          " twice, so no polynomial fits");
        filled[static_cast<std::size_t>(g)] = true;
        // The division is exact because den is a multiple of each denominator: values 1/2 and 1/3
        // give den 6 and cells 3 and 2.
        grid[static_cast<std::size_t>(g)] = q.get_num() * (den / q.get_den());
    }

    std::vector<mpz_class> fiber_in, fiber_out;
    for (int v = 0; v < nv; ++v) {
        const int k = f.order(v + 1) + 1;
        if (k == 1) continue;  // the order-0 inverse is the 1 by 1 identity
        const one_variable_matrix inverse = one_variable_inverse(k - 1);
        mpz_class d = 1;
        for (const mpq_class& q : inverse.entries) mpz_lcm(d.get_mpz_t(), d.get_mpz_t(), q.get_den_mpz_t());
        std::vector<mpz_class> m(inverse.entries.size());
        for (std::size_t e = 0; e < m.size(); ++e) m[e] = inverse.entries[e].get_num() * (d / inverse.entries[e].get_den());
        // The matrix was multiplied by d to make it integer, so den grows by the same factor and
        // grid / den keeps the true values.
        den *= d;
        const std::int64_t s = stride[static_cast<std::size_t>(v)];
        fiber_in.resize(static_cast<std::size_t>(k));
        fiber_out.resize(static_cast<std::size_t>(k));
        for (std::int64_t base = 0; base < size; ++base) {
            // With orders 2 and 3, variable 2 has s = 3 and k = 4: bases 0, 1 and 2 start fibers,
            // while base 3 gives (3 / 3) % 4 = 1 and is skipped, being inside the fiber of base 0.
            if ((base / s) % k != 0) continue;  // the fiber starts where index v is 0
            for (int t = 0; t < k; ++t) fiber_in[static_cast<std::size_t>(t)] = grid[static_cast<std::size_t>(base + t * s)];
            for (int p = 0; p < k; ++p) {
                mpz_class& acc = fiber_out[static_cast<std::size_t>(p)];
                acc = 0;
                // The matrix is stored by columns: entry (p, t) is at p + k * t.
                for (int t = 0; t < k; ++t)
                    mpz_addmul(acc.get_mpz_t(), m[static_cast<std::size_t>(p + k * t)].get_mpz_t(),
                               fiber_in[static_cast<std::size_t>(t)].get_mpz_t());
            }
            // Written back only when the whole fiber is done. swap exchanges the numbers without
            // copying their digits; what lands in fiber_out is cleared by acc = 0 on the next use.
            for (int p = 0; p < k; ++p) grid[static_cast<std::size_t>(base + p * s)].swap(fiber_out[static_cast<std::size_t>(p)]);
        }
    }

    std::vector<mpq_class> coefficients(static_cast<std::size_t>(n));
    for (std::int32_t c = 1; c <= n; ++c) {
        mpq_class& q = coefficients[static_cast<std::size_t>(c - 1)];
        // The common denominator usually shares factors with the cell, so the quotient has to be
        // reduced before use.
        q = mpq_class(grid[static_cast<std::size_t>(grid_index(c))], den);
        q.canonicalize();
    }
    return coefficients;
}

std::vector<quad> quad_fit(const coefficients_view& f, const std::vector<mpq_class>& values) {
    const std::int64_t n = f.nCT();
    std::vector<quad> acc(static_cast<std::size_t>(n), quad_zero);
    nearest_quad_rounder rounder;
    for (std::int64_t j = 1; j <= n; ++j) {
        const mpq_class& v = values[static_cast<std::size_t>(j - 1)];
        const quad value = rounder.round(v.get_num(), v.get_den());
        // With the points in the outer loop, each coefficient still adds its products in the order
        // j = 1..n. Quad sums depend on that order, so exchanging the operands or regrouping the
        // sum can change the last digits.
        for (std::int64_t i = 1; i <= n; ++i)
            acc[static_cast<std::size_t>(i - 1)] = quad_add(acc[static_cast<std::size_t>(i - 1)], quad_mul(f.coe_scaled(i, j), value));
    }
    // coe_scaled entries carry the factor CoeDiv; dividing once at the end takes it out with a
    // single rounding per coefficient.
    for (quad& a : acc) a = quad_div(a, f.head().CoeDiv);
    return acc;
}

}  // namespace tavrick::brenlow
