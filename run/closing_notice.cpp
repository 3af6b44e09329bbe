/*
 * Sends a fixed block of closing text, one array entry at a time, through a local line buffer to
 * WSF with the caller's IP.
 */
#include "run/driver.hpp"
#include "run/utilities/line_writer.hpp"
#include "run/report/record_format.hpp"

namespace tavrick {

void DISCLAIMERETC(std::int32_t IP) {
    line80 CL;
    // The loop takes its count from this array, so entries can be added or dropped here alone;
    // every present one fits the 80 characters of CL.
    static constexpr const char* lines[] = {
        "",
        "   Link: build it from the project's source repository",
        "Analyst: the Tavrick developers, 2026",
        "",
        "  ********,  Free to use, copy and change; no fee, no warranty  ,********",
        "",
        "  My legal disclaimer:",
        "  ***********************************************************",
        "  ********,  Individual cognition is always flawed  ,********",
        "  ********,          including yours & mine.        ,********",
        "  ********,                 - So: -                 ,********",
        "  ********,    Use these results at your own risk.  ,********",
        "  ***********************************************************",
        "           Mitigate malfunctions. Nurture synergies.",
    };
    // An empty entry still gets its own WSF call.
    for (const char* line : lines) {
        assign_text(CL, line);
        WSF(CL, IP);
    }
}

}  // namespace tavrick
