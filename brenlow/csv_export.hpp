// Turns a checked coefficients file into CSV text: the two scaled matrices, the
// sample points, the term table and the head, each with a header line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "export/layout/coefficients_file.hpp"

namespace tavrick::brenlow {

struct written_csv {
    std::string path;
    std::string description;  // what the file holds, for the listing
    std::size_t lines = 0;
    std::size_t bytes = 0;
};

// Base of the output names: the input's file name without a ".bin" ending,
// placed in out_dir, or beside the input when out_dir is empty.
std::string csv_base(const std::string& input_path, const std::string& out_dir);

// Conversions with at least this many matrix values show the star bar.
inline constexpr long long star_bar_min_values = 1000000;

// Writes base + "_Coe.csv", "_Pow.csv", "_points.csv", "_terms.csv" and
// "_head.csv". All go to temporary names first and are renamed only when all
// are complete, so a failure leaves no partial .csv, then the folder is synced;
// throws output_error. Each matrix row starts with its row_label.
std::vector<written_csv> write_csv_set(const coefficients_view& file, const std::string& base, bool progress);

}  // namespace tavrick::brenlow
