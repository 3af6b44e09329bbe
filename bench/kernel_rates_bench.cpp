// The hot kernels alone, on one thread, with data in cache: nanoseconds per 8
// quad multiply-adds (or multiply-subtracts), cycles at the processor's clock,
// and the multiple of what its pipes allow. A quad update as quad.hpp states
// it is 20 binary64 operations: 7 fused multiply-adds, 3 products and 10 sums.
// Two multiply and two add units start one update every 5/8 of a cycle on 8
// lanes; a core may start fewer, so what the pipes allow is timed on that mix
// with nothing waiting for a result (AVX-512 only).
// The AVX-512 kernels take a sum's rounding error in fewer operations (19 an
// update in the check, 20 with one sign flip in the steps), so the multiple
// is of the 20-operation form.
//   kernel_rates_bench [avx512|avx2|portable] [DEPTH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_args.hpp"
#include "quad/base/aligned_array.hpp"
#include "quad/kernels/quad_kernels.hpp"
#include "quad/linear/inverter_fast.hpp"

using namespace tavrick;

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

quad value(std::uint64_t& s) {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    const double h = 0.5 + static_cast<double>(s >> 11) * 0x1p-54;
    return quad{h, h * 0x1p-60};
}

// The clock in cycles per nanosecond, from a chain of dependent register
// additions (one cycle each), or 0 where there is no such chain to time. In a
// virtual machine some readings come out far below the clock the kernels run
// at, so the fastest of many counts.
double clock_reading() {
#if defined(__x86_64__)
    constexpr long rounds = 1'000'000;
    long x = 0;
    const long y = 3;
    const double t0 = now();
    for (long i = 0; i < rounds; ++i)
        __asm__ volatile("add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\t"
                         "add %1, %0\n\tadd %1, %0\n\tadd %1, %0\n\tadd %1, %0"
                         : "+r"(x)
                         : "r"(y));
    return 8.0 * rounds / ((now() - t0) * 1e9);
#else
    return 0.0;
#endif
}

double fastest_clock = 0.0;

// Best of a few timings of f, per call, with clock readings between them.
template <class F>
double best_seconds(F f, int calls) {
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        fastest_clock = std::max(fastest_clock, clock_reading());
        const double t0 = now();
        for (int c = 0; c < calls; ++c) f();
        best = std::min(best, (now() - t0) / calls);
    }
    return best;
}

#if defined(__x86_64__)
// The binary64 operations of one vector of quad updates in quad.hpp's form:
// 7 fused multiply-adds, 3 products and 10 sums, on the registers named.
#define QUAD_UPDATE_MIX(r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15, r16, r17, r18, r19) \
    "vmulpd %%zmm30, %%zmm" #r0 ", %%zmm" #r0 "\n\t" \
    "vfmadd231pd %%zmm31, %%zmm30, %%zmm" #r1 "\n\t" \
    "vmulpd %%zmm30, %%zmm" #r2 ", %%zmm" #r2 "\n\t" \
    "vmulpd %%zmm30, %%zmm" #r3 ", %%zmm" #r3 "\n\t" \
    "vfmadd231pd %%zmm31, %%zmm30, %%zmm" #r4 "\n\t" \
    "vfmadd231pd %%zmm31, %%zmm30, %%zmm" #r5 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r6 ", %%zmm" #r6 "\n\t" \
    "vfmadd231pd %%zmm31, %%zmm30, %%zmm" #r7 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r8 ", %%zmm" #r8 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r9 ", %%zmm" #r9 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r10 ", %%zmm" #r10 "\n\t" \
    "vfmadd231pd %%zmm31, %%zmm30, %%zmm" #r11 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r12 ", %%zmm" #r12 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r13 ", %%zmm" #r13 "\n\t" \
    "vfmadd231pd %%zmm31, %%zmm30, %%zmm" #r14 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r15 ", %%zmm" #r15 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r16 ", %%zmm" #r16 "\n\t" \
    "vfmadd231pd %%zmm31, %%zmm30, %%zmm" #r17 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r18 ", %%zmm" #r18 "\n\t" \
    "vaddpd %%zmm30, %%zmm" #r19 ", %%zmm" #r19 "\n\t"

// What the pipes allow for the operations of quad updates: that mix, four
// vectors' worth a round over 30 registers, so that a register takes at most
// three operations a round and none waits for a result (a round is 80
// operations; a chain of three is far shorter). The registers are set to
// ones once, before the rounds, so that only the mix is timed; they grow by a
// few units a round and stay far from overflow. AVX-512 only.
__attribute__((target("avx512f"))) void pipes_rounds_avx512(long rounds) {
    const double one = 1.0;
    __asm__ volatile(
        "vbroadcastsd %[one], %%zmm0\n\tvbroadcastsd %[one], %%zmm1\n\t"
        "vbroadcastsd %[one], %%zmm2\n\tvbroadcastsd %[one], %%zmm3\n\t"
        "vbroadcastsd %[one], %%zmm4\n\tvbroadcastsd %[one], %%zmm5\n\t"
        "vbroadcastsd %[one], %%zmm6\n\tvbroadcastsd %[one], %%zmm7\n\t"
        "vbroadcastsd %[one], %%zmm8\n\tvbroadcastsd %[one], %%zmm9\n\t"
        "vbroadcastsd %[one], %%zmm10\n\tvbroadcastsd %[one], %%zmm11\n\t"
        "vbroadcastsd %[one], %%zmm12\n\tvbroadcastsd %[one], %%zmm13\n\t"
        "vbroadcastsd %[one], %%zmm14\n\tvbroadcastsd %[one], %%zmm15\n\t"
        "vbroadcastsd %[one], %%zmm16\n\tvbroadcastsd %[one], %%zmm17\n\t"
        "vbroadcastsd %[one], %%zmm18\n\tvbroadcastsd %[one], %%zmm19\n\t"
        "vbroadcastsd %[one], %%zmm20\n\tvbroadcastsd %[one], %%zmm21\n\t"
        "vbroadcastsd %[one], %%zmm22\n\tvbroadcastsd %[one], %%zmm23\n\t"
        "vbroadcastsd %[one], %%zmm24\n\tvbroadcastsd %[one], %%zmm25\n\t"
        "vbroadcastsd %[one], %%zmm26\n\tvbroadcastsd %[one], %%zmm27\n\t"
        "vbroadcastsd %[one], %%zmm28\n\tvbroadcastsd %[one], %%zmm29\n\t"
        "vbroadcastsd %[one], %%zmm30\n\tvbroadcastsd %[one], %%zmm31\n\t"
        "1:\n\t"
        QUAD_UPDATE_MIX(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19)
        QUAD_UPDATE_MIX(20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9)
        QUAD_UPDATE_MIX(10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29)
        QUAD_UPDATE_MIX(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19)
        "dec %[n]\n\tjnz 1b\n\t"
        : [n] "+r"(rounds)
        : [one] "m"(one)
        : "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
          "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23",
          "xmm24", "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}
#endif

// What the pipes allow, in seconds per 8 updates, for the instruction set, or
// 0 where there is none to time.
double pipes_seconds(kernel_isa isa) {
#if defined(__x86_64__)
    if (isa != kernel_isa::avx512) return 0.0;
    constexpr long rounds = 1'000'000;
    return best_seconds([] { pipes_rounds_avx512(rounds); }, 1) / (rounds * 4.0);
#else
    (void)isa;
    return 0.0;
#endif
}

struct rate {
    const char* kernel;
    double ns;         // per 8 of what is counted
    std::string what;  // what is counted
};

}  // namespace

int main(int argc, char** argv) {
    kernel_isa isa = best_kernel_isa();
    std::int64_t depth = 512;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "avx512") isa = kernel_isa::avx512;
        else if (a == "avx2") isa = kernel_isa::avx2;
        else if (a == "portable") isa = kernel_isa::portable;
        else if (!parse_whole(argv[i], 8, depth)) {
            std::fprintf(stderr, "usage: %s [avx512|avx2|portable] [DEPTH, at least 8]\n", argv[0]);
            return 2;
        }
    }
    const quad_kernels& k = kernels_for(isa);
    std::uint64_t seed = 1;
    std::vector<rate> rates;

    // Queued steps on a column segment as the inverter takes it (128 rows):
    // the multipliers stay in the first-level cache. With the statistics of
    // the open rows when the search is to read them.
    const auto steps_rate = [&](int steps, bool statistics, int repeats) {
        const std::int64_t rows = queue_segment_rows(fast_path_settings{}.batch_steps);
        const std::int64_t stride = rows / packed_group_rows * packed_step_doubles;
        std::vector<quad> col(rows), r(steps);
        std::vector<row_mask> open(rows, row_mask{~std::uint64_t{0}, ~std::uint64_t{0}});
        std::vector<double> packed(static_cast<std::size_t>(stride * steps));
        for (auto& x : col) x = value(seed);
        for (auto& x : r) x = value(seed);
        for (auto& x : packed) x = value(seed).hi * 1e-3;
        column_stats st{};
        const double t = best_seconds(
            [&] {
                k.update_column_steps(col.data(), rows, packed.data(), stride, r.data(), steps,
                                      statistics ? open.data() : nullptr, statistics ? &st : nullptr);
            },
            repeats);
        return t * 1e9 / (rows * steps / 8.0);
    };
    // A full queue, as the closes and the drain take it.
    rates.push_back({"update_column_steps:", steps_rate(fast_path_settings{}.batch_steps, false, 2000), "updates"});
    // The passes of a catch-up before a search: a few steps.
    rates.push_back({"1 step, statistics:", steps_rate(1, true, 4000), "updates"});
    rates.push_back({"4 steps, statistics:", steps_rate(4, true, 4000), "updates"});
    // One step on a column.
    {
        const std::int64_t rows = 1024;
        std::vector<quad> col(rows), mult(rows);
        for (auto& x : col) x = value(seed);
        for (auto& x : mult) x = value(seed);
        const quad rv = value(seed);
        const double t = best_seconds([&] { k.update_column(col.data(), mult.data(), rv, rows); }, 4000);
        rates.push_back({"update_column:", t * 1e9 / (rows / 8.0), "updates"});
    }
    // The product of a block of 32 rows by 24 columns over the depth.
    {
        const std::int64_t rows = 32, cols = 24;
        aligned_array<quad> a, b, out;
        a.allocate(static_cast<std::uint64_t>(depth * depth));
        b.allocate(static_cast<std::uint64_t>(depth * cols));
        out.allocate(static_cast<std::uint64_t>(rows * cols));
        for (std::int64_t i = 0; i < depth * depth; ++i) a[i] = value(seed);
        for (std::int64_t i = 0; i < depth * cols; ++i) b[i] = value(seed);
        const double t = best_seconds(
            [&] { k.product_block(a.data(), depth, b.data(), depth, depth, rows, cols, out.data(), rows, false); }, 20);
        rates.push_back({"product_block:", t * 1e9 / (static_cast<double>(rows * cols * depth) / 8.0),
                         "multiply-adds (depth " + std::to_string(depth) + ")"});
    }
    for (int i = 0; i < 20; ++i) fastest_clock = std::max(fastest_clock, clock_reading());
    const double pipes = pipes_seconds(isa) * 1e9;
    // A rate's line up to its cycles; the caller ends it.
    const auto print_rate = [&](const rate& r) {
        std::printf("%-8s %-20s %.3f ns per 8 %s", k.name, r.kernel, r.ns, r.what.c_str());
        if (fastest_clock > 0.0) std::printf(", %.2f cycles", r.ns * fastest_clock);
    };
    for (const rate& r : rates) {
        print_rate(r);
        if (pipes > 0.0) std::printf(", %.2f times the pipes", r.ns / pipes);
        std::printf("\n");
    }
    if (pipes > 0.0) {
        print_rate({"the pipes:", pipes, "updates"});
        std::printf(" (the same operations, none waiting for another)\n");
    }
    if (fastest_clock > 0.0) std::printf("clock %.2f GHz (the fastest of the readings)\n", fastest_clock);
    return 0;
}
