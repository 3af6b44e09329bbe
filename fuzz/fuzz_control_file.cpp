// Any bytes as the control file: the reading core either returns inputs that
// are all in their corrected ranges, or a failed read whose message names the
// file and stays printable text. Either way it takes no byte after the end
// line.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/control/control_inputs.hpp"

namespace {

using namespace tavrick;

[[noreturn]] void fault(const char* why) {
    std::fprintf(stderr, "control file reader: %s\n", why);
    std::abort();
}

void check_inputs(const control_inputs& in) {
    if (in.nVT < 1 || in.nVT > 10) fault("nVT out of range");
    // 0 stands for a variable no orders line reached.
    for (int i = 1; i <= 10; ++i) {
        const std::int32_t order = in.nOrd[i];
        if (order != 0 && (order < 2 || order > 20 || order % 2 != 0)) fault("an order out of range");
    }
    if (in.nOrd[0] != 0) fault("slot 0 of the orders");
    if (in.iPolyClass != 1 && in.iPolyClass != 2) fault("iPolyClass out of range");
    if (!std::isfinite(in.TEC.hi) || quad_lt(in.TEC, quad{1000.0, 0.0})) fault("TEC below 1000 or not finite");
}

void check_message(const control_read_error& e) {
    const std::string text = e.message("Tavrick.ini");
    if (text.rfind("Tavrick.ini", 0) != 0) fault("a message that does not name the file");
    if (e.reason.empty()) fault("a failure without a reason");
    for (const char c : text)
        if (c != '\n' && (c < 0x20 || c > 0x7e)) fault("a raw byte in a message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    memory_bytes bytes(text);
    line80 CSTRING;
    quad TECIN = quad_zero;
    const control_reading r = read_control_inputs(bytes, CSTRING, TECIN);
    if (r.error) {
        check_message(*r.error);
        return 0;
    }
    check_inputs(r.inputs);
    // The last line taken is an end line, and nothing after its line end was taken.
    std::string_view taken = text.substr(0, bytes.consumed());
    if (taken.empty()) fault("inputs without an end line");
    if (taken.size() < size && taken.back() != '\n') fault("bytes taken after the end line");
    if (taken.back() == '\n') taken.remove_suffix(1);
    if (!taken.empty() && taken.back() == '\r') taken.remove_suffix(1);  // CR LF, or a last CR
    const std::size_t previous_end = taken.rfind('\n');
    const std::size_t first = previous_end == std::string_view::npos ? 0 : previous_end + 1;
    const char code = first < taken.size() ? taken[first] : ' ';
    if (code != '0' && code != ' ' && code != '\t' && code != '+' && code != '-')
        fault("reading stopped at a line that is not an end line");
    return 0;
}
