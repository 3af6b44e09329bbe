// Times the phases of a run around the inversion, each several times, in the
// current folder's Tavrick.ini setting: workspace, powers matrix, its export
// analysis, the copy that starts the inversion, the coefficients' analysis
// (on that copy) and the binary file. The inversion itself is left out.
//   phases_bench [REPEATS [PAUSE_SECONDS]]
// A pause of a few seconds between repeats lets the system take back the freed
// memory, so every repeat touches fresh pages as a new run does.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.hpp"
#include "export/binary_file.hpp"
#include "export/export_prep.hpp"
#include "problem/powers_matrix.hpp"
#include "problem/workspace.hpp"
#include "run/control_file.hpp"
#include "run/state/run_state.hpp"
#include "run/report/units.hpp"

using namespace tavrick;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct timing {
    const char* name;
    std::vector<double> wall, cpu;
};

template <class Step>
void measure(timing& t, Step step) {
    const double w0 = now(), c0 = cpu_seconds();
    step();
    t.wall.push_back(now() - w0);
    t.cpu.push_back(cpu_seconds() - c0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Each repeat builds the whole workspace, and a pause beyond an hour is
    // surely a slip: those bound the arguments.
    std::int64_t repeats = 5;
    double pause_seconds = 0.0;
    if (argc > 3 || (argc > 1 && !(parse_whole(argv[1], 1, repeats) && repeats <= 1000)) ||
        (argc > 2 && !(parse_seconds(argv[2], pause_seconds) && pause_seconds <= 3600.0))) {
        std::fprintf(stderr, "usage: %s [REPEATS, 1 to 1000 [PAUSE_SECONDS, at most 3600]]\n", argv[0]);
        return 2;
    }
    state.UP = 13;
    if (!unit_open_write(state.UP, "phases_bench_report.txt")) return 1;
    READTAVRICKINI(state.UP);

    timing t_alloc{"workspace", {}, {}}, t_powers{"powers matrix", {}, {}}, t_prep_pow{"powers analysis", {}, {}},
        t_copy{"copy for the inversion", {}, {}}, t_prep_coe{"coefficients analysis", {}, {}},
        t_export{"binary file", {}, {}}, t_free{"release", {}, {}};
    for (std::int64_t k = 0; k < repeats; ++k) {
        if (k > 0 && pause_seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pause_seconds));
        measure(t_alloc, [] { ALLOCATOR(state.UP); });
        measure(t_powers, [] { POWERSMATRIXGEN(state.UP); });
        measure(t_prep_pow, [] {
            MATRIXEXPORTPREP(state.nCT, state.Pow.data(), state.PowDiv, state.POWMIN, state.POWMAX,
                             state.PowMaxScaled, state.iPowDigits, state.iPowDeciPl, state.UP);
        });
        measure(t_copy, [] { std::copy(state.Pow.begin(), state.Pow.end(), state.Coe.begin()); });
        measure(t_prep_coe, [] {
            MATRIXEXPORTPREP(state.nCT, state.Coe.data(), state.CoeDiv, state.COEMIN, state.COEMAX,
                             state.CoeMaxScaled, state.iCoeDigits, state.iCoeDeciPl, state.UP);
        });
        measure(t_export, [] { EXPORTBINARYDATA(state.UP); });
        measure(t_free, [] { DEALLOCATOR(state.UP); });
    }
    std::fprintf(stderr, "terms %lld, %lld repeats: median wall / processor seconds\n",
                 static_cast<long long>(state.nCT), static_cast<long long>(repeats));
    for (const timing* t : {&t_alloc, &t_powers, &t_prep_pow, &t_copy, &t_prep_coe, &t_export, &t_free})
    {
        std::fprintf(stderr, "  %-24s %7.3f %7.3f  first %7.3f %7.3f\n", t->name, median(t->wall), median(t->cpu),
                     t->wall.front(), t->cpu.front());
    }
    unit_close(state.UP);
    close_all_units();
    return 0;
}
