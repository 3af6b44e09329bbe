// The fast inverter and the fast accuracy check against the plain ones, bit
// for bit: every output, the hook calls (all on the calling thread), on every
// instruction set this processor has, with one to eight threads (more than
// the processors, so that threads are preempted mid-step) and several batch
// sizes; powers matrices up to order 20, whose columns span 20 decades.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/powers_fixture.hpp"
#include "quad/linear/accuracy_check_fast.hpp"
#include "quad/linear/inverter_fast.hpp"

namespace tavrick {
namespace {

struct named_matrix {
    std::string name;
    std::int64_t n;
    std::vector<quad> a;  // column by column
};

quad random_quad(std::mt19937_64& g) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int kind = static_cast<int>(g() % 12);
    if (kind == 0) return quad{0.0, 0.0};
    if (kind == 1) return quad{-0.0, -0.0};
    return quad_div(quad{u(g), 0.0}, quad{u(g) + 3.0, 0.0});
}

named_matrix random_matrix(std::int64_t n, std::uint64_t seed) {
    std::mt19937_64 g(seed);
    named_matrix m{"random " + std::to_string(n), n, std::vector<quad>(static_cast<std::size_t>(n * n))};
    for (auto& x : m.a) x = random_quad(g);
    return m;
}

// Entries from a few small integers: many exact ties in magnitude.
named_matrix tied_matrix(std::int64_t n, std::uint64_t seed) {
    std::mt19937_64 g(seed);
    const double values[] = {1.0, -1.0, 2.0, -2.0, 0.0, -0.0, 2.0, -2.0};
    named_matrix m{"ties " + std::to_string(n), n, std::vector<quad>(static_cast<std::size_t>(n * n))};
    for (auto& x : m.a) {
        const double v = values[g() % 8];
        x = quad{v, v == 0.0 ? v : 0.0};
    }
    return m;
}

named_matrix with_entries(named_matrix m, std::string name, std::vector<std::pair<std::int64_t, quad>> entries) {
    m.name = std::move(name);
    for (const auto& [k, v] : entries) m.a[static_cast<std::size_t>(k)] = v;
    return m;
}

named_matrix powers(std::vector<std::int32_t> orders) {
    std::string name = "powers";
    for (auto o : orders) {
        name += ' ';
        name += std::to_string(o);
    }
    std::vector<quad> a = testing::powers_matrix(orders);
    const auto n = static_cast<std::int64_t>(std::llround(std::sqrt(static_cast<double>(a.size()))));
    return {name, n, std::move(a)};
}

std::vector<named_matrix> cases() {
    std::vector<named_matrix> v;
    v.push_back({"1x1", 1, {quad{-3.0, 0.0}}});
    v.push_back({"zero 5x5", 5, std::vector<quad>(25, quad_zero)});
    for (auto orders : std::vector<std::vector<std::int32_t>>{{2}, {4}, {6}, {2, 4}, {2, 2, 2}, {4, 4, 2}, {2, 4, 6}, {4, 4, 6}})
        v.push_back(powers(orders));
    // 300 rows: several segments of rows in the batched updates. 256 rows:
    // the steps' multipliers would lie 4 KB apart, so they are spaced further.
    for (std::int64_t n : {2, 7, 9, 33, 70, 256, 300}) v.push_back(random_matrix(n, 100 + static_cast<std::uint64_t>(n)));
    // 260: tens of thousands of elements tie for the largest magnitude.
    for (std::int64_t n : {6, 67, 260}) v.push_back(tied_matrix(n, 200 + static_cast<std::uint64_t>(n)));
    // Two equal rows: one pivot short, the partial inverse and an early end.
    named_matrix dup = random_matrix(67, 5);
    for (std::int64_t j = 0; j < 67; ++j) dup.a[static_cast<std::size_t>(3 + 67 * j)] = dup.a[static_cast<std::size_t>(40 + 67 * j)];
    dup.name = "two equal rows 67";
    v.push_back(dup);
    // Once the running maximum is infinite or NaN every later candidate replaces it.
    v.push_back(with_entries(random_matrix(9, 9), "infinity 9", {{20, quad{INFINITY, 0.0}}}));
    v.push_back(with_entries(random_matrix(9, 9), "NaN 9", {{31, quad{NAN, NAN}}}));
    v.push_back(with_entries(random_matrix(70, 17), "infinity late 70", {{70 * 60 + 50, quad{-INFINITY, 0.0}}}));
    v.push_back(with_entries(random_matrix(70, 19), "huge pivot row value 70",
                             {{70 * 5 + 2, quad{1e295, 0.0}}, {70 * 9 + 4, quad{-1e-299, 0.0}}}));
    // Columns of very different sizes: most columns stay behind the queue,
    // their bounds far from the pivot, some near underflow or overflow.
    named_matrix scaled = random_matrix(90, 23);
    for (std::int64_t j = 0; j < 90; ++j) {
        const int e = static_cast<int>((j * 37) % 11) * 60 - 300;
        for (std::int64_t i = 0; i < 90; ++i) {
            quad& x = scaled.a[static_cast<std::size_t>(i + 90 * j)];
            x = quad{std::ldexp(x.hi, e), std::ldexp(x.lo, e)};
        }
    }
    scaled.name = "columns scaled from 2^-300 to 2^300, 90";
    v.push_back(scaled);
    // Columns near 2^-940 and, every third one, near 2^-1000: those stay
    // behind the queue, and their values in the next pivot row come from
    // products near underflow, where a fused multiply-add and the plain
    // splitting give different errors.
    named_matrix tiny = random_matrix(70, 31);
    for (std::int64_t j = 0; j < 70; ++j)
        for (std::int64_t i = 0; i < 70; ++i) {
            quad& x = tiny.a[static_cast<std::size_t>(i + 70 * j)];
            const int e = j % 3 == 0 ? -1000 : -940;
            x = quad{std::ldexp(x.hi, e), std::ldexp(x.lo, e)};
        }
    tiny.name = "columns near 2^-940 and 2^-1000, 70";
    v.push_back(tiny);
    return v;
}

struct inversion {
    std::vector<quad> a, vused;
    quad valmin{}, detn{};
    std::int32_t irank = -1;
    std::vector<std::int64_t> hook_calls;
};

std::vector<std::int64_t>* calls = nullptr;
// The hooks show progress on the monitor: they must run on the calling thread.
std::thread::id calling_thread;
std::int64_t calls_from_other_threads = 0;
void record(std::int64_t L, std::int64_t) {
    calls->push_back(L);
    if (std::this_thread::get_id() != calling_thread) ++calls_from_other_threads;
}

template <class Invert>
inversion run(const named_matrix& m, Invert invert) {
    inversion r;
    r.a = m.a;
    r.vused.assign(static_cast<std::size_t>(m.n), quad{7.0, 0.0});
    std::vector<std::int32_t> iRu(static_cast<std::size_t>(m.n)), jCu(static_cast<std::size_t>(m.n));
    std::vector<quad> Temp(static_cast<std::size_t>(m.n));
    calls = &r.hook_calls;
    calling_thread = std::this_thread::get_id();
    invert(m.n, r.a.data(), r.valmin, r.irank, r.detn, r.vused.data(),
           gauss_jordan_work{iRu.data(), jCu.data(), Temp.data()}, &record);
    calls = nullptr;
    return r;
}

bool same_bits(const void* a, const void* b, std::size_t bytes) { return std::memcmp(a, b, bytes) == 0; }
bool same_bits(const std::vector<quad>& a, const std::vector<quad>& b) {
    return a.size() == b.size() && same_bits(a.data(), b.data(), a.size() * sizeof(quad));
}
bool same_bits(quad a, quad b) { return same_bits(&a, &b, sizeof(quad)); }

std::vector<fast_path_settings> all_settings() {
    std::vector<fast_path_settings> v;
    for (kernel_isa isa : {kernel_isa::portable, kernel_isa::avx2, kernel_isa::avx512}) {
        if (!kernel_isa_supported(isa)) continue;
        for (int threads : {1, 2})
            for (int batch : {1, 3, 8, 16}) v.push_back({isa, threads, batch});
    }
    return v;
}

std::string describe(const fast_path_settings& s) {
    return kernels_for(s.isa).name + std::string(", threads ") + std::to_string(s.threads) + ", batch " +
           std::to_string(s.batch_steps);
}

// Each fast inversion of m against the plain one; returns the plain one.
inversion check_inverter(const named_matrix& m, const std::vector<fast_path_settings>& settings) {
    inversion expected = run(m, gauss_jordan_invert);
    for (const fast_path_settings& s : settings) {
        calls_from_other_threads = 0;
        const inversion got = run(m, [&](auto&&... args) { gauss_jordan_invert_fast(args..., s); });
        const std::string where = m.name + " / " + describe(s);
        EXPECT_TRUE(same_bits(got.a, expected.a)) << where;
        EXPECT_TRUE(same_bits(got.vused, expected.vused)) << where;
        EXPECT_TRUE(same_bits(got.valmin, expected.valmin)) << where;
        EXPECT_TRUE(same_bits(got.detn, expected.detn)) << where;
        EXPECT_EQ(got.irank, expected.irank) << where;
        EXPECT_EQ(got.hook_calls, expected.hook_calls) << where;
        EXPECT_EQ(calls_from_other_threads, 0) << where << ": hook calls from another thread";
    }
    return expected;
}

// Each fast check of m's (partial) inverse times m, and of m times itself,
// against the plain one; the batch size has no meaning there.
void check_accuracy(const named_matrix& m, const inversion& inv, const std::vector<fast_path_settings>& settings) {
    for (const auto& [what, coe] : {std::pair{"inverse", &inv.a}, std::pair{"itself", &m.a}}) {
        std::vector<std::int64_t> expected_calls, got_calls;
        calls = &expected_calls;
        calling_thread = std::this_thread::get_id();
        const quad expected = inversion_error(m.n, coe->data(), m.a.data(), &record);
        for (const fast_path_settings& s : settings) {
            if (s.batch_steps != 1) continue;
            got_calls.clear();
            calls = &got_calls;
            calls_from_other_threads = 0;
            const quad got = inversion_error_fast(m.n, coe->data(), m.a.data(), &record, s);
            const std::string where = m.name + " times " + what + " / " + describe(s);
            EXPECT_TRUE(same_bits(got, expected)) << where << ": " << got.hi << " vs " << expected.hi;
            EXPECT_EQ(got_calls, expected_calls) << where;
            EXPECT_EQ(calls_from_other_threads, 0) << where << ": hook calls from another thread";
        }
        calls = nullptr;
    }
}

TEST(FastInverter, MatchesThePlainInverterBitForBit) {
    for (const named_matrix& m : cases()) check_inverter(m, all_settings());
}

TEST(FastAccuracyCheck, MatchesThePlainCheckBitForBit) {
    for (const named_matrix& m : cases()) check_accuracy(m, run(m, gauss_jordan_invert), all_settings());
}

// More threads than this machine may have processors: the columns and tiles
// are shared out differently, and threads are preempted in the middle of a
// step. The matrices are the mid-sized cases, where every thread gets work;
// this test is also the one run under ThreadSanitizer (scripts/tsan.sh).
TEST(FastPathThreads, EveryThreadCountGivesTheSameBits) {
    std::vector<fast_path_settings> settings;
    for (const int threads : {2, 3, 4, 8})
        for (const int batch : {1, 16}) settings.push_back({best_kernel_isa(), threads, batch});
    std::vector<named_matrix> matrices;
    for (const named_matrix& m : cases())
        if (m.n >= 60 && m.n <= 180) matrices.push_back(m);
    ASSERT_GE(matrices.size(), 5u);
    for (const named_matrix& m : matrices) check_accuracy(m, check_inverter(m, settings), settings);
}

// Powers matrices of order 20: columns from x^0 to x^20 (and products of
// two such), the widest spread of magnitudes a run can have, up to 441 terms.
TEST(FastInverter, HighOrderPowersMatricesMatchBitForBit) {
    std::vector<fast_path_settings> settings;
    for (kernel_isa isa : {kernel_isa::portable, kernel_isa::avx2, kernel_isa::avx512}) {
        if (!kernel_isa_supported(isa)) continue;
        for (const int threads : {1, 3}) settings.push_back({isa, threads, 16});
    }
    for (const int threads : {2, 8}) settings.push_back({best_kernel_isa(), threads, 1});
    for (auto orders : std::vector<std::vector<std::int32_t>>{{20}, {10, 10}, {20, 20}}) {
        const named_matrix m = powers(orders);
        check_accuracy(m, check_inverter(m, settings), settings);
    }
}

}  // namespace
}  // namespace tavrick
