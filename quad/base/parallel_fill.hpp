// Filling a large array on every thread of a pool. The first write to a fresh
// page makes the system zero it (and, in a virtual machine, back it), which
// costs far more than the fill itself; spread over the threads, that work runs
// on every core instead of one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "quad/base/worker_pool.hpp"

namespace tavrick {

// Elements per piece: 2 MB, so each piece covers whole huge pages of an array
// on a huge-page boundary and no two threads fault on the same page.
template <class T>
constexpr std::int64_t fill_piece_elements() {
    return std::max<std::int64_t>(1, static_cast<std::int64_t>((std::size_t{1} << 21) / sizeof(T)));
}

template <class T>
void parallel_fill(worker_pool& pool, T* first, std::size_t count, const T& value) {
    const std::int64_t piece = fill_piece_elements<T>();
    const std::int64_t n = static_cast<std::int64_t>(count);
    const std::int64_t pieces = (n + piece - 1) / piece;
    pool.for_each(pieces, 1, [&](std::int64_t p) {
        const std::int64_t begin = p * piece;
        const std::int64_t end = std::min(n, begin + piece);
        std::fill(first + begin, first + end, value);
    });
}

}  // namespace tavrick
