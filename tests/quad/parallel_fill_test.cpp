// A fill shared out in 2 MB pieces must reach every element of any size,
// the last piece short or not, and nothing past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "quad/base/parallel_fill.hpp"
#include "quad/number/quad.hpp"

namespace tavrick {
namespace {

// Fills count elements in a larger vector and compares bytes on both sides of the end. value and
// sentinel must differ, or neither a gap nor an overrun would show.
template <class T>
void check_fill(int threads, std::int64_t count, T value, T sentinel) {
    worker_pool pool(threads);
    // Three spare elements catch writes just past the end.
    std::vector<T> v(static_cast<std::size_t>(count) + 3, sentinel);
    parallel_fill(pool, v.data(), static_cast<std::size_t>(count), value);
    for (std::int64_t i = 0; i < count; ++i)
        ASSERT_EQ(std::memcmp(&v[i], &value, sizeof(T)), 0) << "element " << i << " of " << count;
    for (std::size_t i = static_cast<std::size_t>(count); i < v.size(); ++i)
        ASSERT_EQ(std::memcmp(&v[i], &sentinel, sizeof(T)), 0) << "past the end at " << i;
}

TEST(ParallelFill, EveryElementOfAnySizeAndNothingBeyond) {
    const std::int64_t piece = fill_piece_elements<quad>();
    // Sizes around the edges of a piece: nothing, one element, one short, exact, one over, and
    // three full pieces with a rest of 7.
    const std::int64_t counts[] = {0, 1, piece - 1, piece, piece + 1, 3 * piece + 7};
    for (const int threads : {1, 2, 3, 4, 8})
        for (const std::int64_t count : counts) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " quads");
            check_fill(threads, count, quad_one, quad{-2.0, 0x1p-60});
        }
}

TEST(ParallelFill, SmallElementsUseLongerPieces) {
    const std::int64_t piece = fill_piece_elements<std::int32_t>();
    // A piece is fixed in bytes, and four int32 values fit in one 16-byte quad.
    EXPECT_EQ(piece, 4 * fill_piece_elements<quad>());
    // The second size leaves a last piece of a single element.
    for (const std::int64_t count : {piece - 1, 2 * piece + 1}) {
        SCOPED_TRACE(count);
        check_fill<std::int32_t>(2, count, 0, -1);
    }
}

}  // namespace
}  // namespace tavrick
