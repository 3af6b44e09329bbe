// The workspace arrays. Sizes are counted in 64 bits with overflow checks:
// a size that cannot even be represented fails like an exhausted heap, so
// an impossible problem ends with the array's own message, never a crash.
#include "problem/workspace.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "quad/base/parallel_fill.hpp"
#include "quad/base/worker_pool.hpp"
#include "run/utilities/line_writer.hpp"
#include "run/report/record_format.hpp"
#include "run/state/run_state.hpp"
#include "run/report/units.hpp"

namespace tavrick {

namespace {

constexpr std::uint64_t unrepresentable = std::numeric_limits<std::uint64_t>::max();

// Elements of an index range lo..hi; an empty range has none.
std::uint64_t extent(std::int64_t lo, std::int64_t hi) {
    return hi < lo ? 0 : static_cast<std::uint64_t>(hi - lo + 1);
}

std::uint64_t elements(std::uint64_t a, std::uint64_t b) {
    std::uint64_t n = 0;
    if (__builtin_mul_overflow(a, b, &n)) return unrepresentable;
    return n;
}

// What a failed allocation asked for, for standard error.
std::string allocation_failure_text(std::string_view array, std::uint64_t count, std::size_t element) {
    std::uint64_t bytes = 0;
    const bool countable = count != unrepresentable && !__builtin_mul_overflow(count, element, &bytes);
    return "Tavrick: allocation of " + std::string(array) + " failed: " +
           (countable ? std::to_string(bytes) : std::string("more than 2^64")) + " bytes asked for";
}

// Allocates one array and presets it; on failure pauses with the message,
// says on standard error how much was asked for and halts with status 1.
template <class T>
void allocate_preset(worker_pool& pool, aligned_array<T>& array, std::uint64_t count, T start,
                     std::string_view message) {
    state.IALLOC = array.allocate(count, &pool) ? 0 : 1;
    if (state.IALLOC != 0) {
        pause(message);
        halt(allocation_failure_text(message.substr(0, message.find(' ')), count, sizeof(T)), 1);
    }
    parallel_fill(pool, array.data(), array.size(), start);
    state.IPOLYALLOC = state.IPOLYALLOC + 1;
}

}  // namespace

void ALLOCATOR(std::int32_t IP) {
    if (state.IPOLYALLOC != 0) DEALLOCATOR(IP);

    const std::uint64_t nVT = extent(1, state.nVT);
    const std::uint64_t nCT = extent(1, state.nCT);
    // The presets are the first touch of the matrices' pages: shared out.
    worker_pool pool(worker_pool::default_threads());
    // Presets are the exact quads 0 and 1, stored, not computed.
    allocate_preset(pool, state.X, elements(extent(0, state.nOrdMax), nVT), quad_zero,
                    "X(0:nOrdMax,nVT) alloc. error. `Enter` to exit.");
    allocate_preset(pool, state.XRC, elements(2, nVT), std::int32_t{0},
                    "XRC(2,nVT) alloc. error. `Enter` to exit.");
    allocate_preset(pool, state.nVnC, elements(nVT, nCT), std::int32_t{0},
                    "nVnC(nVT,nCT) alloc. error. `Enter` to exit.");
    allocate_preset(pool, state.Pow, elements(nCT, nCT), quad_one,
                    "Pow(nCT,nCT) alloc. error. `Enter` to exit.");
    allocate_preset(pool, state.Coe, elements(nCT, nCT), quad_one,
                    "Coe(nCT,nCT) alloc. error. `Enter` to exit.");
    allocate_preset(pool, state.Vused, nCT, quad_zero, "Vused(nCT) alloc. error. `Enter` to exit.");

    line80 CL;
    write_internal(CL, "('All arrays needed have been successfully allocated')");
    WSF(CL, IP);
}

void DEALLOCATOR(std::int32_t IP) {
    if (state.IPOLYALLOC <= 0) return;
    state.X.release();
    state.XRC.release();
    state.nVnC.release();
    state.Pow.release();
    state.Coe.release();
    state.Vused.release();
    state.IPOLYALLOC = 0;
    // Straight to the unit, not through WSF: with the report file open the
    // line goes there only.
    if (IP > 5) unit_write(IP, "(1x,'Arrays deallocated')");
}

}  // namespace tavrick
