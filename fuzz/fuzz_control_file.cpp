// Any bytes as the control file: the reader either leaves a run state whose
// every input is in its corrected range, with the derived size, dividing
// factors and file name that belong to it, or ends with a failed read on the
// control file's unit. The echo lines are report lines: at most 80
// characters, no trailing blank, CR LF.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "run/control_file.hpp"
#include "run/run_state.hpp"
#include "run/units.hpp"

namespace {

using namespace tavrick;

struct failed_statement {
    std::string statement;
    std::int32_t unit;
};

void throw_failure(std::string_view statement, std::int32_t unit, std::string_view) {
    throw failed_statement{std::string(statement), unit};
}

[[noreturn]] void fault(const char* why) {
    std::fprintf(stderr, "control file reader: %s\n", why);
    std::abort();
}

char control_folder[] = "/tmp/fuzz_control_file.XXXXXX";

void remove_control_folder() {
    unlink((std::string(control_folder) + "/Tavrick.ini").c_str());
    rmdir(control_folder);
}

const std::string& control_path() {
    static const std::string path = [] {
        if (mkdtemp(control_folder) == nullptr) fault("no temporary folder");
        std::atexit(remove_control_folder);
        return std::string(control_folder) + "/Tavrick.ini";
    }();
    return path;
}

bool same(quad a, quad b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_state() {
    const TAVRICKDEF& s = state;
    if (s.nVT < 1 || s.nVT > 10) fault("nVT out of range");
    std::int32_t highest = 0;
    std::int64_t terms = 1;
    quad pow_div = quad_one, coe_div = quad_one;
    for (int i = 1; i <= 10; ++i) {
        const std::int32_t order = s.nOrd[i];
        if (order != 0 && (order < 2 || order > 20 || order % 2 != 0)) fault("an order out of range");
        highest = std::max(highest, order);
    }
    if (s.nOrdMax != highest) fault("nOrdMax is not the highest order");
    if (s.iPolyClass != 1 && s.iPolyClass != 2) fault("iPolyClass out of range");
    if (s.nOrdMax > 8 && s.iPolyClass != 2) fault("an order above 8 left the exact class");
    static const double pow_factor[] = {0, 0, 1, 0, 16, 0, 729, 0, 65536};
    static const double coe_factor[] = {0, 0, 2, 0, 6, 0, 80, 0, 630};
    std::string name = s.iPolyClass == 1 ? "PCoesE" : "PCoesU";
    name += s.nVT <= 9 ? static_cast<char>('0' + s.nVT) : AUGHEX[s.nVT];
    for (int i = 1; i <= s.nVT; ++i) {
        const std::int32_t order = s.nOrd[i];
        terms *= order + 1;
        if (s.iPolyClass == 1 && order >= 2 && order <= 8) {
            pow_div = quad_mul(pow_div, quad{pow_factor[order], 0.0});
            coe_div = quad_mul(coe_div, quad{coe_factor[order], 0.0});
        }
        name += AUGHEX[order];
    }
    name += ".bin";
    if (s.nCT != terms) fault("nCT is not the product of the orders plus one");
    if (!same(s.PowDiv, pow_div) || !same(s.CoeDiv, coe_div)) fault("dividing factors");
    if (s.cFileOut != name) fault("file name");
    if (!std::isfinite(s.TEC.hi) || quad_lt(s.TEC, quad{1000.0, 0.0})) fault("TEC below 1000 or not finite");
    if (s.iOutFiles != 2 || s.IDECPLACES != 0) fault("internal inputs");
}

void check_report(const char* text, std::size_t size) {
    const std::string_view all(text, size);
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find("\r\n", start);
        if (end == std::string_view::npos) fault("a report line without CR LF");
        const std::string_view line = all.substr(start, end - start);
        if (line.size() > 80) fault("a report line longer than 80 characters");
        if (!line.empty() && line.back() == ' ') fault("a report line with a trailing blank");
        if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos)
            fault("a line end inside a report line");
        start = end + 2;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    set_failure_hook(throw_failure);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::FILE* f = std::fopen(control_path().c_str(), "wb");
        if (f == nullptr) fault("cannot write the control file");
        if (size > 0 && std::fwrite(data, 1, size, f) != size) fault("cannot write the control file");
        std::fclose(f);
    }
    state = TAVRICKDEF{};
    state.CINIFILE = control_path();
    state.UP = unit_monitor;

    char* report = nullptr;
    std::size_t report_size = 0;
    std::FILE* monitor = open_memstream(&report, &report_size);
    unit_redirect(unit_monitor, monitor);
    bool failed = false;
    try {
        READTAVRICKINI(state.UP);
    } catch (const failed_statement& e) {
        if (e.statement != "read" || e.unit != state.UD) fault("a failure other than a read of the control file");
        failed = true;
    }
    unit_redirect(unit_monitor, nullptr);
    std::fclose(monitor);
    check_report(report, report_size);
    std::free(report);
    if (!failed) check_state();
    return 0;
}
