// The hot kernels alone, on one thread, with data in cache: nanoseconds per 8
// quad multiply-adds (or multiply-subtracts), the figure to hold against the
// processor's pipes. A quad update is 20 binary64 operations, half of them on
// the multiply units; with two 8-lane multiply and two 8-lane add units a
// core can start one every 5/8 of a cycle at best.
//   kernel_rates_bench [avx512|avx2|portable] [DEPTH]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "quad/base/aligned_array.hpp"
#include "quad/kernels/quad_kernels.hpp"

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

// Best of a few timings of f, per call.
template <class F>
double best_seconds(F f, int calls) {
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
        const double t0 = now();
        for (int c = 0; c < calls; ++c) f();
        best = std::min(best, (now() - t0) / calls);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    kernel_isa isa = best_kernel_isa();
    std::int64_t depth = 512;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "avx512") isa = kernel_isa::avx512;
        else if (a == "avx2") isa = kernel_isa::avx2;
        else if (a == "portable") isa = kernel_isa::portable;
        else depth = std::max<std::int64_t>(8, std::stoll(a));
    }
    const quad_kernels& k = kernels_for(isa);
    std::uint64_t seed = 1;

    // Queued steps on a column segment: 256 rows, 16 steps.
    {
        const std::int64_t rows = 256;
        const int steps = 16;
        const std::int64_t stride = rows / packed_group_rows * packed_step_doubles;
        std::vector<quad> col(rows), r(steps);
        std::vector<double> packed(static_cast<std::size_t>(stride * steps));
        for (auto& x : col) x = value(seed);
        for (auto& x : r) x = value(seed);
        for (auto& x : packed) x = value(seed).hi * 1e-3;
        const double t = best_seconds(
            [&] { k.update_column_steps(col.data(), rows, packed.data(), stride, r.data(), steps, nullptr, nullptr); },
            2000);
        std::printf("%-8s update_column_steps: %.3f ns per 8 updates\n", k.name, t * 1e9 / (rows * steps / 8.0));
    }
    // One step on a column.
    {
        const std::int64_t rows = 1024;
        std::vector<quad> col(rows), mult(rows);
        for (auto& x : col) x = value(seed);
        for (auto& x : mult) x = value(seed);
        const quad rv = value(seed);
        const double t = best_seconds([&] { k.update_column(col.data(), mult.data(), rv, rows); }, 4000);
        std::printf("%-8s update_column:       %.3f ns per 8 updates\n", k.name, t * 1e9 / (rows / 8.0));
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
        std::printf("%-8s product_block:       %.3f ns per 8 multiply-adds (depth %lld)\n", k.name,
                    t * 1e9 / (static_cast<double>(rows * cols * depth) / 8.0), static_cast<long long>(depth));
    }
    return 0;
}
