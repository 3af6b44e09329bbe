// POWERSMATRIXGEN: the report lines and progress bar around the tables of
// powers_tables.cpp, filled into the run state's workspace.
#include "problem/powers_matrix.hpp"

#include "problem/tables/powers_tables.hpp"
#include "run/utilities/line_writer.hpp"
#include "run/utilities/progress_bar.hpp"
#include "run/report/record_format.hpp"
#include "run/state/run_state.hpp"
#include "run/report/units.hpp"

namespace tavrick {
namespace {

void monitor_bar(std::int64_t r, std::int64_t nCT) { BEAMER(r, nCT, unit_monitor); }

}  // namespace

void POWERSMATRIXGEN(std::int32_t IP) {
    line80 CL;
    write_internal(CL, "('')");
    WSF(CL, IP);
    write_internal(CL, "('Subroutine PowersMatrixGen():')");
    WSF(CL, IP);

    build_powers_tables({state.nVT, state.nOrd.data(), state.nOrdMax, state.nCT, state.X.data(),
                         state.XRC.data(), state.nVnC.data(), state.Pow.data()},
                        monitor_bar);
}

}  // namespace tavrick
