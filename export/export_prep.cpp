// Scaling analysis of a matrix for export: dividing factor, largest and
// smallest magnitudes, largest scaled value, digits and decimal places.
#include "export/export_prep.hpp"

#include <cmath>
#include <cstddef>

#include "run/line_writer.hpp"
#include "run/record_format.hpp"
#include "run/run_state.hpp"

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

void report(line80& CL, std::int32_t IP, std::string_view format,
            std::initializer_list<format_item> items = {}) {
    write_internal(CL, format, items);
    WSF(CL, IP);
}

}  // namespace

void MATRIXEXPORTPREP(std::int64_t NTOT, const quad* A, quad ADIV, quad& AMIN, quad& AMAX,
                      quad& AMAXSCALED, std::int32_t& IADIGITS, std::int32_t& IADECIPL,
                      std::int32_t IP) {
    static line80 CL;

    report(CL, IP, "('!--- MatrixExportPrep():')");
    report(CL, IP, "(e54.30,', Division factor')", {ADIV});
    report(CL, IP, "(f50.30,','                )", {ADIV});
    report(CL, IP, "('')");

    // Both extremes in one pass down the columns, in storage order. The
    // smallest magnitude is defined over rows then columns, but the test picks
    // the minimum of the qualifying magnitudes, and magnitudes that compare
    // equal are the same quad, so the visiting order cannot change it.
    const std::size_t count = static_cast<std::size_t>(NTOT) * static_cast<std::size_t>(NTOT);
    AMAX = quad_zero;
    AMIN = quad_one;
    // Most elements lie clearly between the two extremes found so far; for
    // those the comparisons are decided by the high parts alone (see
    // clearly_between), and the scan runs at memory speed.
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

    report(CL, IP, "(e54.30,', matrix MaxAbs')", {AMAX});
    report(CL, IP, "(f50.30,','              )", {AMAX});
    report(CL, IP, "('')");
    report(CL, IP, "(e54.30,', matrix MinAbs')", {AMIN});
    report(CL, IP, "(f50.30,','              )", {AMIN});
    report(CL, IP, "('')");

    IADECIPL = 0;
    if (state.iPolyClass == 2) {
        report(CL, IP, "('Unscaled matrix coefficients are needed.')");
        if (state.IDECPLACES > 0) {
            IADECIPL = state.IDECPLACES;
        } else {
            report(CL, IP, "('  0 decimal place results were also requested.')");
            report(CL, IP, "('  Your .ini file input #8 can override this guess:')");
            IADECIPL = quad_trunc(quad_log10(quad_div(quad_one, AMIN))) + digits_offset;
            report(CL, IP, "( i19,', :decimal places used')", {std::int64_t{IADECIPL}});
        }
    }

    AMAXSCALED = quad_mul(ADIV, AMAX);
    report(CL, IP, "(f36.3,', :Matrix - biggest integer- decimal')", {AMAXSCALED});
    report(CL, IP, "(f36.3,,', :storage space needed- i*1,i*2,i*4,i*8')", {AMAXSCALED});
    report(CL, IP, "('21098765432109876543210987654321, :digits index')");
    report(CL, IP, "('  3         2         1         ')");

    IADIGITS = quad_trunc(quad_log10(AMAXSCALED)) + digits_offset;
    report(CL, IP, "( i19,', : digits recommended w/`.`')", {std::int64_t{IADIGITS}});
}

}  // namespace tavrick
