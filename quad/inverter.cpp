// INVERTR16: the work arrays, the halts when they cannot be had, and the
// progress bar around the elimination. The program runs the fast form; the
// plain form of gauss_jordan.cpp is its bit reference.
#include "quad/inverter.hpp"

#include "quad/linear/gauss_jordan.hpp"
#include "quad/linear/inverter_fast.hpp"
#include "quad/base/aligned_array.hpp"
#include "run/utilities/progress_bar.hpp"
#include "run/report/units.hpp"

namespace tavrick {
namespace {

void monitor_bar(std::int64_t L, std::int64_t N) { BEAMER(L, N, unit_monitor); }

}  // namespace

void INVERTR16(std::int64_t N, quad* A, quad& VALMIN, std::int32_t& IRANK, quad& DETN, quad* VUSED) {
    DETN = quad_zero;
    IRANK = 0;
    VALMIN = quad_zero;
    if (N < 1) return;  // never called so; nothing to invert

    aligned_array<std::int32_t> iRu;
    if (!iRu.allocate(static_cast<std::uint64_t>(N))) halt("Invert: iRu(N) allocation error. Halt.", 1);
    aligned_array<std::int32_t> jCu;
    if (!jCu.allocate(static_cast<std::uint64_t>(N))) halt("Invert: jCu(N) allocation error. Halt.", 1);
    aligned_array<quad> Temp;
    if (!Temp.allocate(static_cast<std::uint64_t>(N))) halt("Invert: Temp(N) allocation error. Halt.", 1);

    // VUSED is cleared by the elimination itself, after the work arrays are
    // had: a halt leaves everything as it was.
    gauss_jordan_invert_fast(N, A, VALMIN, IRANK, DETN, VUSED, {iRu.data(), jCu.data(), Temp.data()},
                        monitor_bar);
}

}  // namespace tavrick
