// The rows of the two scaled matrices as CSV text. Printing a quad's digits is
// the whole cost of a conversion, so blocks of rows are formatted on every core
// and handed back in row order to the one thread that writes them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "brenlow/csv_number.hpp"
#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

enum class which_matrix { coe, pow };

// The digits of recently printed quads: a powers matrix repeats few distinct
// values many times, and printing one costs far more than finding it here.
class quad_text_cache {
public:
    quad_text_cache();
    // format_quad_value, through the cache.
    std::size_t format(quad q, char* out);

private:
    struct entry {
        std::uint64_t hi_bits = 0, lo_bits = 0;
        bool used = false;
        std::uint8_t length = 0;
        char text[csv_number_max_chars];
    };
    std::vector<entry> entries_;
};

// What one thread needs to format rows: the block of quads copied out of the
// column-major storage, and its cache of printed values.
struct row_formatter {
    std::vector<quad> scratch;
    quad_text_cache cache;
};

// What a row of a matrix stands for, its first CSV cell: a row of Coe is a
// term, "x1^0 x2^3" (the power of each variable); a row of Pow is a sample
// point, "x1=-1 x2=0.5" (its coordinates, as in the points file).
std::string row_label(const coefficients_view& file, which_matrix m, std::int64_t row);

// Appends rows first..first+count-1 (from 1) of a matrix, a line each, to out:
// the row's label, then its values.
void format_matrix_rows(const coefficients_view& file, which_matrix m, std::int64_t first, std::int64_t count,
                        row_formatter& formatter, std::string& out);

// Formats all rows of Coe, then all rows of Pow, on `workers` threads and calls
// sink(matrix, text of some rows, number of rows) on the calling thread, in order.
// An exception from sink or a worker stops the others and is rethrown.
void format_matrices_in_order(const coefficients_view& file, int workers,
                              const std::function<void(which_matrix, const std::string&, std::int64_t)>& sink);

}  // namespace tavrick::brenlow
