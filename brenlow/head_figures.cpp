#include "brenlow/head_figures.hpp"

#include <cmath>
#include <cstdint>

#include "brenlow/csv_number.hpp"
#include "export/analysis/export_analysis.hpp"

namespace tavrick::brenlow {

namespace {

bool same_value(quad a, quad b) { return a.hi == b.hi && a.lo == b.lo; }

// The sample values as the program computes them: (2n - m)/m in quad steps,
// 0 for a variable of order 0 and past each variable's order.
quad program_sample_value(std::int32_t n, std::int32_t m) {
    if (m == 0 || n > m) return quad_zero;
    const quad order = quad_from_int(m);
    return quad_div(quad_sub(quad_mul(quad_from_int(2), quad_from_int(n)), order), order);
}

// The largest magnitude among the finite stored entries of a matrix.
template <class Stored>
quad largest_stored(std::int64_t n, Stored stored) {
    quad best = quad_zero;
    for (std::int64_t j = 1; j <= n; ++j)
        for (std::int64_t i = 1; i <= n; ++i) {
            const quad q = stored(i, j);
            if (std::isfinite(q.hi) && std::isfinite(q.lo) && quad_gt(quad_abs(q), best)) best = quad_abs(q);
        }
    return best;
}

// The export analysis's figures of one matrix: the largest scaled magnitude,
// the digits it recommends from it, and no decimal places in the exact class.
// (The unscaled class's decimal places may come from the control file, which
// the binary file does not record, so they are not checked.)
void check_matrix_figures(head_check& h, const coefficients_view& f, const char* matrix, quad max_scaled,
                          std::int32_t digits, std::int32_t decimal_places, quad largest) {
    const std::string name(matrix);
    const quad gap = quad_abs(quad_sub(max_scaled, largest));
    // The program forms CoeDiv x max|Coe| where the file holds each max|Coe| x CoeDiv:
    // a few units of the last place apart at most.
    if (!(std::isfinite(max_scaled.hi) && gap.hi <= 0x1p-100 * largest.hi))
        h.faults.push_back(name + "MaxScaled in the head is " + quad_text(max_scaled) + ", but the largest |entry| of " +
                           name + " x " + name + "Div in the file is " + quad_text(largest));
    else if (quad_gt(max_scaled, quad_zero)) {
        const std::int32_t expected = quad_trunc(quad_log10(max_scaled)) + export_digits_offset;
        if (digits != expected)
            h.faults.push_back("i" + name + "Digits in the head is " + std::to_string(digits) + ", but " + name +
                               "MaxScaled calls for " + std::to_string(expected));
    }
    if (f.exact_class() && decimal_places != 0)
        h.faults.push_back("i" + name + "DeciPl in the head is " + std::to_string(decimal_places) +
                           ", but the exact class has none");
}

}  // namespace

head_check check_head(const coefficients_view& f) {
    head_check h;
    std::int64_t wrong = 0;
    std::string first;
    for (std::int32_t v = 1; v <= f.nVT(); ++v)
        for (std::int32_t n = 0; n <= f.head().nOrdMax; ++n) {
            const quad expected = program_sample_value(n, f.order(v));
            if (same_value(f.X(n, v), expected)) continue;
            if (wrong++ == 0)
                first = "X(" + std::to_string(n) + "," + std::to_string(v) + ") is " + quad_text(f.X(n, v)) +
                        " where the program's sample value is " + quad_text(expected);
        }
    if (wrong > 0)
        h.faults.push_back(std::to_string(wrong) + " sample value" + (wrong == 1 ? "" : "s") + " wrong, first " + first);
    const coefficients_head& hd = f.head();
    check_matrix_figures(h, f, "Coe", hd.CoeMaxScaled, hd.iCoeDigits, hd.iCoeDeciPl,
                         largest_stored(f.nCT(), [&](std::int64_t i, std::int64_t j) { return f.coe_scaled(i, j); }));
    check_matrix_figures(h, f, "Pow", hd.PowMaxScaled, hd.iPowDigits, hd.iPowDeciPl,
                         largest_stored(f.nCT(), [&](std::int64_t i, std::int64_t j) { return f.pow_scaled(i, j); }));
    return h;
}

}  // namespace tavrick::brenlow
