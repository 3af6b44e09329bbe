/*
 * Builds the powers matrix of one variable and its inverse in rational arithmetic, so no entry is
 * rounded. Both take their nodes from the same function and in the same order, which is what makes
 * them inverses of each other. The inverse comes from multiplying out Lagrange polynomials, not
 * from elimination.
 */
#include "brenlow/one_variable_exact.hpp"

namespace tavrick::brenlow {

mpq_class one_variable_node(int order, int s) {
    // Order 0 is answered first, as the fraction below would have a zero denominator.
    if (order == 0) return 0;
    mpq_class x(2 * s - order, order);
    // GMP expects fractions in lowest terms: order 4, s = 1 gives -2/4, which becomes -1/2.
    x.canonicalize();
    return x;
}

one_variable_matrix one_variable_powers(int order) {
    one_variable_matrix a;
    a.size = order + 1;
    a.entries.resize(static_cast<std::size_t>(a.size * a.size));
    for (int s = 0; s < a.size; ++s) {
        const mpq_class x = one_variable_node(order, s);
        mpq_class power = 1;
        for (int p = 0; p < a.size; ++p) {
            a.entries[static_cast<std::size_t>(s + a.size * p)] = power;
            power *= x;
        }
    }
    return a;
}

one_variable_matrix one_variable_inverse(int order) {
    one_variable_matrix c;
    const int k = order + 1;
    c.size = k;
    c.entries.resize(static_cast<std::size_t>(k * k));
    std::vector<mpq_class> nodes(static_cast<std::size_t>(k));
    for (int s = 0; s < k; ++s) nodes[static_cast<std::size_t>(s)] = one_variable_node(order, s);
    for (int s = 0; s < k; ++s) {
        // L_s(x) = prod over t != s of (x - x_t) / (x_s - x_t), coefficients lowest power first.
        std::vector<mpq_class> poly{1};
        mpq_class scale = 1;
        for (int t = 0; t < k; ++t) {
            if (t == s) continue;
            std::vector<mpq_class> next(poly.size() + 1);
            for (std::size_t p = 0; p < poly.size(); ++p) {
                // Multiplying by (x - x_t) moves each coefficient up one power and subtracts x_t
                // times it at its own power.
                next[p + 1] += poly[p];
                next[p] -= poly[p] * nodes[static_cast<std::size_t>(t)];
            }
            poly.swap(next);
            scale *= nodes[static_cast<std::size_t>(s)] - nodes[static_cast<std::size_t>(t)];
        }
        // For order 1 and node -1, poly is {-1, 1} and scale is -2, giving 1/2 and -1/2. The nodes
        // are distinct, so scale is not zero.
        for (int p = 0; p < k; ++p) c.entries[static_cast<std::size_t>(p + k * s)] = poly[static_cast<std::size_t>(p)] / scale;
    }
    return c;
}

}  // namespace tavrick::brenlow
