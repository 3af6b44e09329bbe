// The exact one-variable matrices behind every file: the powers matrix of one
// variable of order m on its nodes (2s - m)/m (the single node 0 for m = 0)
// and its inverse. The whole matrices are Kronecker products of these, in the
// order the term table gives.
#pragma once

#include <vector>

#include <gmpxx.h>

namespace tavrick::brenlow {

// k = order + 1 entries per side, stored column by column (first index fastest).
struct one_variable_matrix {
    int size = 0;
    std::vector<mpq_class> entries;
    const mpq_class& at(int i, int j) const { return entries[static_cast<std::size_t>(i + size * j)]; }
};

// Node s of a variable of order m: (2s - m)/m, and 0 for m = 0.
mpq_class one_variable_node(int order, int s);

// (s, p): node s to the power p, with 0^0 = 1.
one_variable_matrix one_variable_powers(int order);

// (p, s): the coefficient of x^p in the Lagrange polynomial of node s, which
// is 1 at node s and 0 at the others: the exact inverse of one_variable_powers.
one_variable_matrix one_variable_inverse(int order);

}  // namespace tavrick::brenlow
