// The rows of the two scaled matrices as CSV text. Printing a quad's digits is
// the whole cost of a conversion, so blocks of rows are formatted on every core
// and handed back in row order to the one thread that writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export/coefficients_file.hpp"

namespace tavrick::brenlow {

enum class which_matrix { coe, pow };

// Appends rows first..first+count-1 (from 1) of a matrix, a line each, to out;
// scratch holds the block of quads copied out of the column-major storage.
void format_matrix_rows(const coefficients_view& file, which_matrix m, std::int64_t first, std::int64_t count,
                        std::vector<quad>& scratch, std::string& out);

// Formats all rows of Coe, then all rows of Pow, on `workers` threads and calls
// sink(matrix, text of some rows, number of rows) on the calling thread, in order.
// An exception from sink or a worker stops the others and is rethrown.
void format_matrices_in_order(const coefficients_view& file, int workers,
                              const std::function<void(which_matrix, const std::string&, std::int64_t)>& sink);

}  // namespace tavrick::brenlow
