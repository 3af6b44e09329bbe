// COMPUTECOE: Coe = inverse(Pow) in place on a copy, the determinant and rank
// lines, the time of the inversion and the accuracy of Coe*Pow against I.
#include "quad/coefficients.hpp"

#include <algorithm>

#include "quad/linear/accuracy_check.hpp"
#include "quad/linear/accuracy_check_fast.hpp"
#include "quad/linear/extended_determinant.hpp"
#include "quad/inverter.hpp"
#include "run/utilities/clock.hpp"
#include "run/utilities/line_writer.hpp"
#include "run/utilities/progress_bar.hpp"
#include "run/report/record_format.hpp"
#include "run/state/run_state.hpp"
#include "run/report/units.hpp"

namespace tavrick {
namespace {

void monitor_bar(std::int64_t NROW, std::int64_t nCT) { BEAMER(NROW, nCT, unit_monitor); }

// Working values kept from one call to the next.
std::int32_t IRANK = 0;
quad VALMIN = quad_zero;
quad DETN = quad_zero;

}  // namespace

void COMPUTECOE(std::int32_t IP, void (*inverted)()) {
    line80 CL;
    const std::int64_t nCT = state.nCT;
    std::copy(state.Pow.data(), state.Pow.data() + nCT * nCT, state.Coe.data());

    write_internal(CL, "('')");
    WSF(CL, IP);
    write_internal(CL, "('Coe[,] = inverse(Pow[,]), inversion progress bar...')");
    WSF(CL, IP);

    INVERTR16(nCT, state.Coe.data(), VALMIN, IRANK, DETN, state.Vused.data());
    if (inverted != nullptr) inverted();

    // A product of many pivots can leave the binary64 range although the
    // matrix is invertible; its value is then shown from the same chain of
    // products carried with a separate binary exponent.
    if (IRANK >= 1 && determinant_out_of_range(DETN)) {
        const extended_real wide = extended_pivot_product(state.Vused.data(), IRANK);
        write_internal(CL, "(e54.30,', :Determinant' )", {wide});
        WSF(CL, IP);
        write_internal(CL, "(f50.30,','              )", {wide});
        WSF(CL, IP);
    } else {
        write_internal(CL, "(e54.30,', :Determinant' )", {DETN});
        WSF(CL, IP);
        write_internal(CL, "(f50.30,','              )", {DETN});
        WSF(CL, IP);
    }
    if (IRANK != nCT) {
        write_internal(CL, "('Pseudoinverse result. Missed ',i6,' dimensions')",
                       {static_cast<std::int64_t>(nCT - IRANK)});
        WSF(CL, IP);
    }

    DATEANDTIME22(state.CHRONO[9]);
    write_internal(CL, "('')");
    TIMESTAMP(CL, state.CHRONO[9], state.UP);

    write_internal(CL, "('Evaluating the inversion accuracy...')");
    WSF(CL, IP);
    state.COEPOWMAX = inversion_error_fast(nCT, state.Coe.data(), state.Pow.data(), monitor_bar);
    write_internal(CL, "(e12.3,', :AbsMax r*16 inversion error in [Coe*Pow-I]')", {state.COEPOWMAX});
    WSF(CL, IP);
}

}  // namespace tavrick
