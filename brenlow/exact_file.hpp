// A coefficients file whose scaled Coe and Pow entries are each the quad
// nearest the exact value, written without inverting anything: every entry is
// a product of nVT exact one-variable entries. The head's analysis items are
// those the program's own analysis gives for these matrices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

// The problem a file describes: head (analysis items left to the writer),
// sample values and term table.
struct exact_problem {
    coefficients_head head;
    std::vector<quad> X;             // (0..nOrdMax, 1..nVT)
    std::vector<std::int32_t> nVnC;  // (1..nVT, 1..nCT)
};

// True when the file's size is the one its head calls for.
bool is_coefficients_file(const std::string& path);

// The problem of a coefficients file: its head, X and term table (which must
// list every grid point once); throws coefficients_file_error.
exact_problem problem_of_coefficients_file(const coefficients_view& file);

// The problem of a control file, read by the program's own reader (the same
// corrections, no report); X and the term table by the program's own code.
// A control file the reader refuses ends the process as it ends a run.
exact_problem problem_of_control_file(const std::string& path);

struct exact_write_summary {
    std::uint64_t bytes = 0;
    int threads = 0;
    // Entries decided by small integers, by the approximation, by exact arithmetic.
    std::int64_t by_integers = 0, by_approximation = 0, by_exact = 0;
};

// Writes the file (threads <= 0: every processor this process may use) and
// fills the head's analysis items. Throws output_error.
exact_write_summary write_exact_file(exact_problem& problem, const std::string& path, int threads = 0);

}  // namespace tavrick::brenlow
