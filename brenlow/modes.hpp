// The exact modes of brenlow, each a whole command: it prints its messages
// (prefixed "brenlow: " on standard error) and returns the exit status.
#pragma once

#include <string>

namespace tavrick::brenlow {

// --exact SOURCE OUT.bin: SOURCE is a coefficients file (its size is the one
// its head calls for) or else a control file.
int run_exact(const std::string& source, const std::string& out_bin);

// --fit FILE.bin VALUES.csv [OUT.csv] [--quad]: the coefficients of the
// polynomial through the given values at the file's sample points; out_csv
// empty means standard output.
int run_fit(const std::string& bin, const std::string& values_csv, const std::string& out_csv, bool use_quad);

// --eval FILE.bin COEFFS.csv POINTS.csv [OUT.csv]: the polynomial of COEFFS
// (as --fit writes it) at each point of POINTS (nVT coordinates a line),
// exactly, each value rounded once to 32 significant digits.
int run_eval(const std::string& bin, const std::string& coeffs_csv, const std::string& points_csv,
             const std::string& out_csv);

}  // namespace tavrick::brenlow
