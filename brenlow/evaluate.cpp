/*
 * Reads a polynomial as rows of powers and a coefficient, then sums its terms at a point in
 * rational arithmetic, with no rounding. Both functions rely on the same variable order: position
 * v in a row, in powers and in the point.
 */
#include "brenlow/evaluate.hpp"

#include "brenlow/exact_numbers.hpp"

namespace tavrick::brenlow {

std::vector<polynomial_term> read_polynomial(const std::string& path, const coefficients_view& f) {
    const std::size_t nv = static_cast<std::size_t>(f.nVT());
    std::vector<polynomial_term> terms;
    for (const number_row& row : read_number_rows(path, nv + 1)) {
        polynomial_term t;
        for (std::size_t v = 0; v < nv; ++v) {
            const mpq_class& p = row.values[v];
            // Variables count from 1 in f.order(). The range test also keeps the narrowing to int
            // below from losing anything.
            if (p.get_den() != 1 || p < 0 || p > f.order(static_cast<std::int32_t>(v + 1)))
                throw coefficients_file_error(path + " line " + std::to_string(row.line) + ": the power " +
                                              row.texts[v] + " of variable " + std::to_string(v + 1) +
                                              " is not a whole number in 0.." + std::to_string(f.order(static_cast<std::int32_t>(v + 1))));
            t.powers.push_back(static_cast<int>(p.get_num().get_si()));
        }
        t.coefficient = row.values[nv];
        terms.push_back(std::move(t));
    }
    return terms;
}

// No terms give 0, and terms with equal powers simply add up. Each term needs at least
// point.size() powers.
mpq_class evaluate(const std::vector<polynomial_term>& terms, const std::vector<mpq_class>& point) {
    mpq_class sum = 0, product;
    for (const polynomial_term& t : terms) {
        if (t.coefficient == 0) continue;
        product = t.coefficient;
        for (std::size_t v = 0; v < point.size(); ++v) {
            mpz_class num, den;
            mpz_pow_ui(num.get_mpz_t(), point[v].get_num_mpz_t(), static_cast<unsigned long>(t.powers[v]));
            mpz_pow_ui(den.get_mpz_t(), point[v].get_den_mpz_t(), static_cast<unsigned long>(t.powers[v]));
            // Powers of a reduced fraction stay reduced, so no canonicalize() is needed: (-2/3)^2
            // is 4/9. A power of 0 gives 1/1, also for a coordinate of 0.
            product *= mpq_class(num, den);
        }
        sum += product;
    }
    return sum;
}

}  // namespace tavrick::brenlow
