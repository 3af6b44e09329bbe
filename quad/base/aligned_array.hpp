// A contiguous, 64-byte aligned array of trivially copyable elements whose
// allocation reports failure instead of throwing: the workspace arrays and the
// inverter's work vectors must turn an impossible size into their own message.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>

#include "quad/base/worker_pool.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavrick {

template <class T>
class aligned_array {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    aligned_array() = default;
    aligned_array(const aligned_array&) = delete;
    aligned_array& operator=(const aligned_array&) = delete;
    aligned_array(aligned_array&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    aligned_array& operator=(aligned_array&& other) noexcept {
        if (this != &other) {
            release();
            data_ = other.data_;
            size_ = other.size_;
            other.data_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ~aligned_array() { release(); }

    // Allocates count elements (contents undefined). A count whose byte size
    // cannot be represented fails like an exhausted heap. Returns success.
    // With a pool, the pages of a large array are backed on all its threads.
    bool allocate(std::uint64_t count, worker_pool* pool = nullptr) noexcept {
        release();
        constexpr std::uint64_t align = 64;
        // Matrices go on 2 MB boundaries and ask for huge pages: a first touch
        // of every 4 KB page of a large matrix costs more than filling it.
        constexpr std::size_t huge_page = std::size_t{1} << 21;
        if (count > (std::numeric_limits<std::size_t>::max() - huge_page) / sizeof(T)) return false;
        const std::size_t used = static_cast<std::size_t>(count) * sizeof(T);
        const bool large = used >= 2 * huge_page;
        const std::size_t boundary = large ? huge_page : align;
        std::size_t bytes = (used + boundary - 1) / boundary * boundary;
        if (bytes == 0) bytes = align;
        void* p = std::aligned_alloc(boundary, bytes);
        if (p == nullptr) return false;
        // Only the whole huge pages: the partial one at the end stays in small
        // pages, so that the part of it past the array is never backed.
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (large) madvise(p, used / huge_page * huge_page, MADV_HUGEPAGE);  // only advice; failure changes nothing
#endif
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        // Every page of a large array is written soon; backing them all ahead
        // costs a fraction of taking a fault on each (in a virtual machine a
        // fault can cost more than the page's zeroing). Memory the system
        // cannot give now fails the allocation here, with the array's own
        // message, rather than ending the process at the first write. A
        // kernel without the call (EINVAL) faults the pages in as before. The
        // backing is the system's work on the core that asks: with a pool, in
        // pieces of whole huge pages, two or so for each thread.
        if (large && !populate(static_cast<char*>(p), used, huge_page, pool)) {
            std::free(p);
            return false;
        }
#endif
        data_ = static_cast<T*>(p);
        size_ = static_cast<std::size_t>(count);
        return true;
    }

    void release() noexcept {
        std::free(data_);
        data_ = nullptr;
        size_ = 0;
    }

    bool allocated() const noexcept { return data_ != nullptr; }
    std::size_t size() const noexcept { return size_; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    T* begin() noexcept { return data_; }
    T* end() noexcept { return data_ + size_; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

private:
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // False only when the system has no memory for the pages now.
    static bool populate(char* p, std::size_t used, std::size_t huge_page, worker_pool* pool) noexcept {
        const auto backed = [p](std::size_t begin, std::size_t length) {
            return madvise(p + begin, length, MADV_POPULATE_WRITE) == 0 || errno != ENOMEM;
        };
        if (pool == nullptr || pool->threads() < 2) return backed(0, used);
        const auto threads = static_cast<std::size_t>(pool->threads());
        const std::size_t share = (used + 2 * threads - 1) / (2 * threads);
        const std::size_t piece = (share + huge_page - 1) / huge_page * huge_page;
        std::atomic<bool> all_backed{true};
        pool->for_each(static_cast<std::int64_t>((used + piece - 1) / piece), 1, [&](std::int64_t k) {
            const std::size_t begin = static_cast<std::size_t>(k) * piece;
            if (!backed(begin, std::min(piece, used - begin))) all_backed.store(false);
        });
        return all_backed.load();
    }
#endif

    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tavrick
