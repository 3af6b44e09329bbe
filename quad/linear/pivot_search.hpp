// The full pivot search of the fast inverter: the plain search of
// gauss_jordan.cpp, and a shortcut that finds the same pivot by looking only
// at the elements near the largest one.
#pragma once

#include <cstdint>
#include <vector>

#include "quad/base/worker_pool.hpp"
#include "quad/kernels/quad_kernels.hpp"
#include "quad/number/quad.hpp"

namespace tavrick {

struct pivot_choice {
    std::int64_t IU = -1;  // 0-based; -1: none found
    std::int64_t JU = -1;
    quad VALMAX = quad_zero;

    // The plain search's test of the next element, in its order.
    void offer(std::int64_t I, std::int64_t J, quad element) {
        const quad candidate = quad_abs(element);
        if (quad_lt(VALMAX, candidate)) {
            VALMAX = candidate;
            IU = I;
            JU = J;
        }
    }
};

// Where the rows of the matrix are kept: row I of the plain form in slot
// slot_of_row[I] of every column, row_in_slot the other way round. The slots
// below first_open hold closed rows only. Row indices given and returned
// are the plain form's.
struct row_slots {
    const std::int64_t* slot_of_row;
    const std::int64_t* row_in_slot;
    std::int64_t first_open;
};

// Rows outer, columns inner, over the open rows (iRu >= 0) and columns
// (jCu >= 0) of the N x N matrix whose column J lies at cols[J]: the first
// largest magnitude.
pivot_choice plain_pivot_search(std::int64_t N, const quad* const* cols, const std::int32_t* iRu,
                                const std::int32_t* jCu,
                                const row_slots& rows);

// What the shortcut fills, kept from step to step.
struct band_search_lists {
    std::vector<std::int64_t> columns;  // the columns that reach the band
    // Per thread: the first largest element of the band in its share of the
    // columns, and whether the share had none on the band's edge.
    std::vector<pivot_choice> part_choice;
    std::vector<char> part_clear;
};

// The plain search's pivot, found from the statistics of the open columns
// marked current (up to date: their elements are read) and among their
// elements near the largest |hi| alone. An open column that is not current
// takes no part: the caller has made sure that it lies below the band.
// Returns false, p unspecified, when the shortcut cannot decide; the plain
// search over an up-to-date matrix then gives the pivot. The columns are
// shared among the pool's threads.
bool pivot_search_from_stats(std::int64_t N, const quad* const* cols, const std::int32_t* iRu, const std::int32_t* jCu,
                             const row_slots& rows,
                             const column_stats* st, const bool* current, band_search_lists& lists,
                             worker_pool& pool, pivot_choice& p);

}  // namespace tavrick
