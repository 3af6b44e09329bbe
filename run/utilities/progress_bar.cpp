#include "run/utilities/progress_bar.hpp"

#include <string>

#include "run/report/units.hpp"

namespace tavrick {

void BEAMER(std::int64_t N, std::int64_t NMAX, std::int32_t IP) {
    // Saved between calls: the stars of the current bar written, and those due.
    static std::int64_t KSTAT = 0;
    static std::int64_t NSTAT = 0;
    if (IP <= 5) return;
    if (NMAX <= 0) halt("BeamerL: Nmax < 1");
    if (N <= 1) {
        KSTAT = 0;
        unit_write(IP, "(1x \\)");
    }
    NSTAT = (N * 78) / NMAX;
    // The stars due are written in one go; the stream is the same as one
    // "('*'\)" statement per star.
    if (NSTAT > KSTAT) {
        unit_write_record(IP, std::string(static_cast<std::size_t>(NSTAT - KSTAT), '*'), true);
        KSTAT = NSTAT;
    }
    if (N >= NMAX) unit_write(IP, "('*' )");
}

}  // namespace tavrick
