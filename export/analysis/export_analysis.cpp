// Scaling analysis of a matrix for export: largest and smallest magnitudes,
// largest scaled value, digits and decimal places.
#include "export/analysis/export_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "quad/base/worker_pool.hpp"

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

// The largest magnitude and the smallest one not below the floor, as one pass
// in storage order finds them.
struct extremes {
    quad AMAX = quad_zero;
    quad AMIN = quad_one;
    void offer(quad AUSE) {
        if (quad_gt(AUSE, AMAX)) AMAX = AUSE;
        if (quad_ge(AUSE, magnitude_floor) && quad_lt(AUSE, AMIN)) AMIN = AUSE;
    }
};

// The extremes of count elements in storage order, from AMAX = 0 and AMIN = 1.
extremes scan_extremes(const quad* A, std::size_t count) {
    extremes e;
    // Most elements lie clearly between the two extremes found so far; for
    // those the comparisons are decided by the high parts alone (see
    // normalised), and the scan runs at memory speed.
    double skip_below = 0.0;  // elements with |hi| inside (skip_above, skip_below) change nothing
    double skip_above = INFINITY;
    auto refresh = [&] {
        const bool usable = normalised(e.AMAX) && normalised(e.AMIN);
        skip_below = usable ? e.AMAX.hi - e.AMAX.hi * 0x1p-40 : 0.0;
        skip_above = usable ? e.AMIN.hi + e.AMIN.hi * 0x1p-40 : INFINITY;
    };
    refresh();
    for (std::size_t k = 0; k < count; ++k) {
        const double h = std::fabs(A[k].hi);
        if (h < skip_below && h > skip_above && std::fabs(A[k].lo) <= h * 0x1p-50) continue;
        e.offer(quad_abs(A[k]));
        refresh();
    }
    return e;
}

}  // namespace

export_analysis analyse_for_export(std::int64_t NTOT, const quad* A, quad ADIV, std::int32_t iPolyClass,
                                   std::int32_t IDECPLACES) {
    export_analysis r;

    // Both extremes in one pass down the columns, in storage order. The
    // smallest magnitude is defined over rows then columns, but the test picks
    // the minimum of the qualifying magnitudes, and magnitudes that compare
    // equal are the same quad, so the visiting order cannot change it. The
    // matrix is cut into consecutive parts scanned on every thread; offering
    // the parts' extremes in storage order gives what one pass gives, the
    // first of equal magnitudes included.
    const std::size_t count = static_cast<std::size_t>(NTOT) * static_cast<std::size_t>(NTOT);
    constexpr std::size_t part_elements = std::size_t{1} << 16;  // 2 MB
    const std::size_t parts = std::max<std::size_t>(1, (count + part_elements - 1) / part_elements);
    std::vector<extremes> found(parts);
    worker_pool pool(parts > 1 ? worker_pool::default_threads() : 1);
    pool.for_each(static_cast<std::int64_t>(parts), 1, [&](std::int64_t p) {
        const std::size_t begin = static_cast<std::size_t>(p) * part_elements;
        found[static_cast<std::size_t>(p)] = scan_extremes(A + begin, std::min(part_elements, count - begin));
    });
    quad& AMAX = r.AMAX;
    quad& AMIN = r.AMIN;
    AMAX = quad_zero;
    AMIN = quad_one;
    for (const extremes& e : found) {
        if (quad_gt(e.AMAX, AMAX)) AMAX = e.AMAX;
        if (quad_lt(e.AMIN, AMIN)) AMIN = e.AMIN;  // a part's 1 means it had none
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
