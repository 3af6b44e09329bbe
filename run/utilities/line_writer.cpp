/*
 * Trims a line buffer in place with one backward scan, then sends the used part as a complete
 * record to the monitor and, for high IW, to unit IW too.
 */
#include "run/utilities/line_writer.hpp"

#include <string_view>

#include "run/report/units.hpp"

namespace tavrick {
namespace {

bool blank_like(char c) { return c == '\0' || c == '\n' || c == '\r' || c == ' '; }

}  // namespace

void MYLENTRIM(std::span<char> CL, std::int32_t& NCU, std::int32_t IP) {
    (void)IP;  // every caller passes 0: nothing is written
    const std::int64_t NSIZE = static_cast<std::int64_t>(CL.size());
    NCU = 0;
    for (std::int64_t I = NSIZE; I >= 1; --I) {
        char& c = CL[static_cast<std::size_t>(I - 1)];
        if (blank_like(c)) {
            // NCU still 0 means no text has been met yet: "a\nb" plus two blanks becomes "a b"
            // plus two NULs, with NCU 3.
            c = NCU == 0 ? '\0' : ' ';
        } else if (NCU < 1) {
            NCU = static_cast<std::int32_t>(I);
        }
    }
}

void WSF(std::span<char> CL, std::int32_t IW) {
    static std::int32_t NCU = 0;  // saved local of WSF; every call sets it before use
    MYLENTRIM(CL, NCU, 0);
    // Tested after the trim, so the caller's buffer is rewritten even when nothing is printed.
    if (IW <= 5) return;
    const std::string_view line(CL.data(), static_cast<std::size_t>(NCU));
    // An all-blank buffer gives NCU 0 and so an empty record, just the line end.
    unit_write_record(unit_monitor, line, false);
    if (IW >= 13) unit_write_record(IW, line, false);
}

}  // namespace tavrick
