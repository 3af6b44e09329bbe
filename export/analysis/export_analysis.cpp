// Scaling analysis of a matrix for export: largest and smallest magnitudes,
// largest scaled value, digits and decimal places.
#include "export/analysis/export_analysis.hpp"

#include <cmath>
#include <cstddef>

namespace tavrick {

namespace {

// Magnitudes below this are the residue of exact zeros and never count as
// the smallest one.
constexpr quad magnitude_floor = quad_1e_minus_20;

constexpr std::int32_t digits_offset = export_digits_offset;

// A finite quad whose low part is tiny beside its high part. Against two such
// quads a and b, an element x with the same property and |x.hi| more than
// 2^-40 (relatively) below a.hi and above b.hi compares as x < a and x > b in
// quad_cmp: the high parts differ by far more than all the low parts
// together, so the difference quad_cmp forms has the sign of that of the
// high parts.
bool normalised(quad a) {
    return std::isfinite(a.hi) && a.hi > 0.0 && std::fabs(a.lo) <= a.hi * 0x1p-50;
}

}  // namespace

export_analysis analyse_for_export(std::int64_t NTOT, const quad* A, quad ADIV, std::int32_t iPolyClass,
                                   std::int32_t IDECPLACES) {
    export_analysis r;
    quad& AMAX = r.AMAX;
    quad& AMIN = r.AMIN;

    // Both extremes in one pass down the columns, in storage order. The
    // smallest magnitude is defined over rows then columns, but the test picks
    // the minimum of the qualifying magnitudes, and magnitudes that compare
    // equal are the same quad, so the visiting order cannot change it.
    const std::size_t count = static_cast<std::size_t>(NTOT) * static_cast<std::size_t>(NTOT);
    AMAX = quad_zero;
    AMIN = quad_one;
    // Most elements lie clearly between the two extremes found so far; for
    // those the comparisons are decided by the high parts alone (see
    // normalised), and the scan runs at memory speed.
    double skip_below = 0.0;  // elements with |hi| inside (skip_above, skip_below) change nothing
    double skip_above = INFINITY;
    auto refresh = [&] {
        const bool usable = normalised(AMAX) && normalised(AMIN);
        skip_below = usable ? AMAX.hi - AMAX.hi * 0x1p-40 : 0.0;
        skip_above = usable ? AMIN.hi + AMIN.hi * 0x1p-40 : INFINITY;
    };
    refresh();
    for (std::size_t k = 0; k < count; ++k) {
        const double h = std::fabs(A[k].hi);
        if (h < skip_below && h > skip_above && std::fabs(A[k].lo) <= h * 0x1p-50) continue;
        const quad AUSE = quad_abs(A[k]);
        if (quad_gt(AUSE, AMAX)) AMAX = AUSE;
        if (quad_ge(AUSE, magnitude_floor) && quad_lt(AUSE, AMIN)) AMIN = AUSE;
        refresh();
    }

    r.IADECIPL = 0;
    if (iPolyClass == 2) {
        if (IDECPLACES > 0) {
            r.IADECIPL = IDECPLACES;
        } else {
            r.decimal_places_guessed = true;
            r.IADECIPL = quad_trunc(quad_log10(quad_div(quad_one, AMIN))) + digits_offset;
        }
    }

    r.AMAXSCALED = quad_mul(ADIV, AMAX);
    r.IADIGITS = quad_trunc(quad_log10(r.AMAXSCALED)) + digits_offset;
    return r;
}

}  // namespace tavrick
