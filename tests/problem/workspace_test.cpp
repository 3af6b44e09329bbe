#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>
#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include "problem/workspace.hpp"
#include "run/state/run_state.hpp"
#include "run/report/units.hpp"
#include "support/in_folder.hpp"
#include "support/sanitizer.hpp"

namespace tavrick {
namespace {

using testing::in_temp_folder;
using testing::address_sanitizer;
using testing::silent_stderr_regex;

const std::string allocated_line = "All arrays needed have been successfully allocated";

// The sizes the reader leaves for an empty first line.
void default_sizes() {
    state = TAVRICKDEF{};
    state.nVT = 4;
    state.nOrdMax = 2;
    state.nCT = 9;
}

template <class T>
bool all_equal(const aligned_array<T>& a, T v) {
    for (const T& e : a)
        if (std::memcmp(&e, &v, sizeof v) != 0) return false;
    return true;
}

TEST(Allocator, SizesAndExactPresets) {
    in_temp_folder here;
    default_sizes();
    ALLOCATOR(6);
    EXPECT_EQ(state.X.size(), 12u);
    EXPECT_EQ(state.XRC.size(), 8u);
    EXPECT_EQ(state.nVnC.size(), 36u);
    EXPECT_EQ(state.Pow.size(), 81u);
    EXPECT_EQ(state.Coe.size(), 81u);
    EXPECT_EQ(state.Vused.size(), 9u);
    // Bit patterns: +0 in both parts, 1 in the high part and +0 in the low.
    EXPECT_TRUE(all_equal(state.X, quad_zero));
    EXPECT_TRUE(all_equal(state.XRC, std::int32_t{0}));
    EXPECT_TRUE(all_equal(state.nVnC, std::int32_t{0}));
    EXPECT_TRUE(all_equal(state.Pow, quad_one));
    EXPECT_TRUE(all_equal(state.Coe, quad_one));
    EXPECT_TRUE(all_equal(state.Vused, quad_zero));
    EXPECT_EQ(state.IPOLYALLOC, 6);
    EXPECT_EQ(state.IALLOC, 0);
    EXPECT_EQ(here.monitor_lines(), std::vector<std::string>{allocated_line});
    state = TAVRICKDEF{};
}

TEST(Allocator, SecondCallFreesAndAllocatesAnew) {
    in_temp_folder here;
    default_sizes();
    ALLOCATOR(6);
    state.Pow[0] = quad{5.0, 0.0};
    state.nVT = 1;
    state.nOrdMax = 4;
    state.nCT = 5;
    ALLOCATOR(6);
    EXPECT_EQ(state.X.size(), 5u);
    EXPECT_EQ(state.nVnC.size(), 5u);
    EXPECT_EQ(state.Pow.size(), 25u);
    EXPECT_TRUE(all_equal(state.Pow, quad_one));
    EXPECT_EQ(state.IPOLYALLOC, 6);
    EXPECT_EQ(here.monitor_lines(),
              (std::vector<std::string>{allocated_line, " Arrays deallocated", allocated_line}));
    state = TAVRICKDEF{};
}

TEST(Deallocator, FreesAndReportsOnTheUnitOnly) {
    in_temp_folder here;
    ASSERT_TRUE(unit_open_write(13, "report.txt"));
    default_sizes();
    ALLOCATOR(13);
    DEALLOCATOR(13);
    EXPECT_EQ(state.IPOLYALLOC, 0);
    EXPECT_FALSE(state.Pow.allocated());
    EXPECT_FALSE(state.Vused.allocated());
    DEALLOCATOR(13);  // nothing allocated: nothing written
    unit_close(13);
    // Through WSF the first line reaches both; the second goes to unit 13 alone.
    EXPECT_EQ(here.monitor(), allocated_line + "\r\n");
    EXPECT_EQ(testing::read_file("report.txt"),
              allocated_line + "\r\n" + " Arrays deallocated\r\n");
}

TEST(Deallocator, QuietBelowUnit6) {
    in_temp_folder here;
    default_sizes();
    ALLOCATOR(5);
    DEALLOCATOR(5);
    EXPECT_EQ(state.IPOLYALLOC, 0);
    EXPECT_EQ(here.monitor(), "");
}

// A failed allocation pauses with the array's message on the monitor and
// halts with exit status 0 and nothing on stderr.
struct failure_case {
    const char* what;
    std::int32_t nVT;
    std::int32_t nOrdMax;
    std::int64_t nCT;
    const char* message;
    const char* error;  // what standard error must hold
};

// Runs in the death-test child.
void allocate_in_child(const failure_case& c) {
    // A limit on the address space keeps a lenient heap from granting the
    // matrices and then touching them all.
    // (The sanitized build needs the address space for its shadow memory; its
    // heap refuses such sizes by itself.)
    const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
    if (!address_sanitizer) setrlimit(RLIMIT_AS, &limit);
    const int null_input = open("/dev/null", O_RDONLY);
    dup2(null_input, 0);  // the pause reads its line from here
    state = TAVRICKDEF{};
    state.nVT = c.nVT;
    state.nOrdMax = c.nOrdMax;
    state.nCT = c.nCT;
    ALLOCATOR(6);
}

TEST(AllocatorDeathTest, FailedAllocationPausesAndHalts) {
    const failure_case cases[] = {
        // 16 * 2^40 bytes for each matrix: far beyond memory.
        {"matrix beyond memory", 1, 20, std::int64_t{1} << 20,
         " Pow(nCT,nCT) alloc. error. `Enter` to exit.",
         "Tavrick: allocation of Pow\\(nCT,nCT\\) failed: 17592186044416 bytes asked for\n$"},
        // nCT * nCT does not fit 64 bits at all.
        {"matrix size unrepresentable", 0, 2, std::int64_t{1} << 40,
         " Pow(nCT,nCT) alloc. error. `Enter` to exit.",
         "Tavrick: allocation of Pow\\(nCT,nCT\\) failed: more than 2\\^64 bytes asked for\n$"},
        {"term table beyond memory", 10, 20, std::int64_t{1} << 40,
         " nVnC(nVT,nCT) alloc. error. `Enter` to exit.",
         "Tavrick: allocation of nVnC\\(nVT,nCT\\) failed: 43980465111040 bytes asked for\n$"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        in_temp_folder here;
        EXPECT_EXIT(allocate_in_child(c), ::testing::ExitedWithCode(1), c.error);
        EXPECT_EQ(here.monitor(), std::string(c.message) + "\r\n");
    }
}

}  // namespace
}  // namespace tavrick
