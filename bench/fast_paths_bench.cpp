// Times the plain and the fast inversion and accuracy check on one powers
// matrix in one process, and checks that their bits agree.
//   fast_paths_bench [--fast-only] [--threads T] [--batch K] ORDER [ORDER ...]
// e.g. fast_paths_bench 2 4 6 8
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_args.hpp"
#include "problem/tables/powers_tables.hpp"
#include "quad/base/aligned_array.hpp"
#include "quad/linear/accuracy_check_fast.hpp"
#include "quad/linear/inverter_fast.hpp"

using namespace tavrick;

namespace {

// The steady clock does not jump when the system time is set, so a timing cannot come out
// negative.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Processor time of the whole process (all threads): unlike wall time it
// hardly moves when other work shares the machine.
double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// What one run leaves behind: the numerical outputs, which main compares bit for bit, and the
// timings, which it only prints.
struct result {
    aligned_array<quad> coe;
    std::vector<quad> vused;
    quad valmin{}, detn{}, error{};
    std::int32_t irank = 0;
    double t_invert = 0, t_check = 0;
    double cpu_invert = 0, cpu_check = 0;
};

// Both paths go through this one function, so they get the same buffers and are timed the same
// way; only the two callables differ.
template <class Invert, class Check>
result run(const aligned_array<quad>& Pow, std::int64_t n, Invert invert, Check check) {
    // The matrices are held as the program holds them (on huge pages where
    // the system gives them), so that their memory behaves the same.
    result r;
    if (!r.coe.allocate(Pow.size())) {
        std::fprintf(stderr, "no memory for the inverse\n");
        std::exit(2);
    }
    // The inversion works in place, so it gets a copy and Pow stays intact for the check and for
    // the next run. Writing every element here also touches the memory before the clocks start.
    std::copy(Pow.begin(), Pow.end(), r.coe.begin());
    r.vused.resize(static_cast<std::size_t>(n));
    std::vector<std::int32_t> iRu(static_cast<std::size_t>(n)), jCu(static_cast<std::size_t>(n));
    std::vector<quad> Temp(static_cast<std::size_t>(n));
    auto t0 = std::chrono::steady_clock::now();
    double c0 = cpu_seconds();
    invert(n, r.coe.data(), r.valmin, r.irank, r.detn, r.vused.data(),
           gauss_jordan_work{iRu.data(), jCu.data(), Temp.data()}, nullptr);
    r.t_invert = seconds_since(t0);
    r.cpu_invert = cpu_seconds() - c0;
    // Both clocks start again, so the check's times leave out the inversion.
    t0 = std::chrono::steady_clock::now();
    c0 = cpu_seconds();
    // The check needs the inverse that the call above left in r.coe, together with the original
    // matrix.
    r.error = check(n, r.coe.data(), Pow.data(), nullptr);
    r.t_check = seconds_since(t0);
    r.cpu_check = cpu_seconds() - c0;
    return r;
}

// Compares bytes, not values: 0.0 and -0.0 count as different, and two NaNs of the same bits as
// equal, the reverse of what == says.
bool same(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

}  // namespace

int main(int argc, char** argv) {
    bool fast_only = false;
    fast_path_settings settings{};
    // Slot 0 is a filler so that variables count from 1: the arguments 2 4 give {0, 2, 4} and nVT
    // = 2.
    std::vector<std::int32_t> nOrd(1, 0);
    // Orders of at most 64 keep the count of terms in range; 4096 threads or
    // steps is more than any machine or queue takes.
    bool understood = true;
    for (int i = 1; i < argc && understood; ++i) {
        std::int64_t v = 0;
        const bool threads = std::strcmp(argv[i], "--threads") == 0;
        if (std::strcmp(argv[i], "--fast-only") == 0) {
            fast_only = true;
        } else if (threads || std::strcmp(argv[i], "--batch") == 0) {
            // The option takes the next word, so i moves on only once that word is known to exist.
            // Threads may be 0, a batch is at least 1. A word that parse_whole refuses leaves v at
            // 0, but the usage exit below comes before the setting is used.
            understood = i + 1 < argc && parse_whole(argv[++i], threads ? 0 : 1, v) && v <= 4096;
            (threads ? settings.threads : settings.batch_steps) = static_cast<int>(v);
        } else {
            // Any other word must be an order, so a misspelt option is refused here too. Order 0
            // is accepted and multiplies the count of terms by 1.
            understood = parse_whole(argv[i], 0, v) && v <= 64;
            nOrd.push_back(static_cast<std::int32_t>(v));
        }
    }
    const auto nVT = static_cast<std::int32_t>(nOrd.size() - 1);
    if (!understood || nVT < 1) {
        std::fprintf(stderr, "usage: %s [--fast-only] [--threads T] [--batch K] ORDER [ORDER ...]\n", argv[0]);
        return 2;
    }
    std::int32_t nOrdMax = 0;
    std::int64_t n = 1;
    for (std::int32_t v = 1; v <= nVT; ++v) {
        nOrdMax = std::max(nOrdMax, nOrd[v]);
        // Each variable has the powers 0 to its order: orders 2 4 6 8 give 3 * 5 * 7 * 9 = 945
        // terms, and a matrix of 945 by 945.
        n *= nOrd[v] + 1;
    }
    std::vector<quad> X(static_cast<std::size_t>((nOrdMax + 1) * nVT), quad_zero);
    std::vector<std::int32_t> XRC(static_cast<std::size_t>(2 * nVT)), nVnC(static_cast<std::size_t>(nVT * n));
    aligned_array<quad> Pow;
    if (!Pow.allocate(static_cast<std::uint64_t>(n * n))) {
        std::fprintf(stderr, "no memory for the powers matrix\n");
        return 2;
    }
    // Filled before t0, so the first touch of this memory is not part of the time printed for the
    // powers matrix.
    std::fill(Pow.begin(), Pow.end(), quad_one);
    auto t0 = std::chrono::steady_clock::now();
    build_powers_tables({nVT, nOrd.data(), nOrdMax, n, X.data(), XRC.data(), nVnC.data(), Pow.data()});
    std::printf("terms %lld, kernels %s, powers matrix %.3f s\n", static_cast<long long>(n),
                kernels_for(best_kernel_isa()).name, seconds_since(t0));

    // The lambdas add the settings after the arguments that run passes, which lets the fast and
    // plain functions share its call.
    const result fast = run(
        Pow, n, [&](auto&&... a) { gauss_jordan_invert_fast(a..., settings); },
        [&](auto&&... a) { return inversion_error_fast(a..., settings); });
    std::printf("fast:  inversion %8.3f s, check %8.3f s, rank %d, error %.3e\n", fast.t_invert, fast.t_check,
                fast.irank, fast.error.hi);
    std::printf("       processor time: inversion %8.3f s, check %8.3f s\n", fast.cpu_invert, fast.cpu_check);
    // Leaves before any comparison, so with --fast-only a status of 0 says nothing about the bits.
    if (fast_only) return 0;

    const result plain = run(
        Pow, n, [](auto&&... a) { gauss_jordan_invert(a...); }, [](auto&&... a) { return inversion_error(a...); });
    std::printf("plain: inversion %8.3f s, check %8.3f s\n", plain.t_invert, plain.t_check);
    std::printf("       processor time: inversion %8.3f s, check %8.3f s\n", plain.cpu_invert, plain.cpu_check);
    // Above 1 the fast path is quicker. The last figure divides the sums: inversions of 8 s and 2
    // s with checks of 1 s each give 4.0, 1.0 and 9 / 3 = 3.0.
    std::printf("ratio: inversion %8.1f,   check %8.1f,   both %8.1f\n", plain.t_invert / fast.t_invert,
                plain.t_check / fast.t_check, (plain.t_invert + plain.t_check) / (fast.t_invert + fast.t_check));
    // Spreading the same work over more threads hardly changes this ratio, so it shows the saving
    // in work itself.
    std::printf("processor time ratio, both: %.1f\n",
                (plain.cpu_invert + plain.cpu_check) / (fast.cpu_invert + fast.cpu_check));
    // Both results were sized from the same Pow and n, so the fast one's lengths serve for both.
    const bool agree = same(fast.coe.data(), plain.coe.data(), fast.coe.size() * sizeof(quad)) &&
                       same(fast.vused.data(), plain.vused.data(), fast.vused.size() * sizeof(quad)) &&
                       same(&fast.valmin, &plain.valmin, sizeof(quad)) && same(&fast.detn, &plain.detn, sizeof(quad)) &&
                       same(&fast.error, &plain.error, sizeof(quad)) && fast.irank == plain.irank;
    std::printf("bits: %s\n", agree ? "identical" : "DIFFERENT");
    // Status 1 is kept for differing bits; bad arguments and lack of memory end with 2.
    return agree ? 0 : 1;
}
