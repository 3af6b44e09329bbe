#include "quad/base/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <chrono>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tavrick {

worker_pool::worker_pool(int threads) {
    for (int t = 1; t < threads; ++t) {
        try {
            workers_.emplace_back([this] { work_loop(); });
        } catch (...) {
            break;  // fewer threads only means less parallel work
        }
    }
}

worker_pool::~worker_pool() {
    finish_background();
    stop_.store(true);
    wake_.fetch_add(1);
    wake_.notify_all();
    for (std::thread& w : workers_) w.join();
}

int worker_pool::default_threads() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void worker_pool::take_chunks() {
    for (;;) {
        const std::int64_t start = next_.fetch_add(chunk_);
        if (start >= n_) return;
        const std::int64_t end = std::min(n_, start + chunk_);
        for (std::int64_t i = start; i < end; ++i) fn_(body_, i);
    }
}

namespace {

void pause() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

// A worker waits this long for the next job before it sleeps, and the caller
// as long for the workers to finish: the inverter's steps hand out work every
// few hundred microseconds, and a sleeping thread takes tens of them to wake.
// Not longer, so that a core shared with other programs is given back soon.
constexpr int spin_microseconds = 100;

// Waits a little while for x to leave `old` before the caller sleeps on it.
template <class T>
void spin_while_equal(const std::atomic<T>& x, T old) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(spin_microseconds);
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            if (x.load(std::memory_order_acquire) != old) return;
            pause();
        }
        if (std::chrono::steady_clock::now() > until) return;
    }
}

}  // namespace

void worker_pool::work_loop() {
    std::uint32_t seen = 0;
    for (;;) {
        const std::uint32_t woken = wake_.load();
        if (stop_.load()) return;
        const std::uint32_t generation = generation_.load();
        if (generation != seen) {
            seen = generation;
            take_chunks();
            if (busy_.fetch_sub(1) == 1) busy_.notify_all();
            continue;
        }
        if (take_background_chunk()) continue;
        spin_while_equal(wake_, woken);
        wake_.wait(woken);
    }
}

void worker_pool::run(std::int64_t n, std::int64_t chunk, body_fn fn, void* body) {
    n_ = n;
    chunk_ = std::max<std::int64_t>(1, chunk);
    fn_ = fn;
    body_ = body;
    next_.store(0);
    busy_.store(static_cast<int>(workers_.size()));
    generation_.fetch_add(1);
    wake_.fetch_add(1);
    wake_.notify_all();
    take_chunks();
    // Every worker passes through take_chunks once per generation, so none
    // still reads this job when the count reaches zero.
    for (int b = busy_.load(); b != 0; b = busy_.load()) {
        spin_while_equal(busy_, b);
        if (busy_.load() == b) busy_.wait(b);
    }
}

void worker_pool::start_background(std::int64_t n, std::int64_t chunk, body_fn fn, void* body) {
    finish_background();
    if (n <= 0) return;
    bg_chunk_ = std::max<std::int64_t>(1, chunk);
    bg_fn_ = fn;
    bg_body_ = body;
    bg_next_.store(0);
    bg_n_.store(n);
    wake_.fetch_add(1);
    wake_.notify_all();
}

// One chunk of the background job, if any is left. A thread counts itself
// inside before it looks at the job, so finish_background, which first
// empties bg_n_ and then waits until no thread is inside, knows that none
// can still read the job's fields when it returns.
bool worker_pool::take_background_chunk() {
    bg_inside_.fetch_add(1);
    const std::int64_t n = bg_n_.load();
    bool took = false;
    if (n > 0) {
        const std::int64_t start = bg_next_.fetch_add(bg_chunk_);
        if (start < n) {
            took = true;
            const std::int64_t end = std::min(n, start + bg_chunk_);
            for (std::int64_t i = start; i < end; ++i) bg_fn_(bg_body_, i);
        }
    }
    if (bg_inside_.fetch_sub(1) == 1) bg_inside_.notify_all();
    return took;
}

void worker_pool::finish_background() {
    while (take_background_chunk()) {
    }
    bg_n_.store(0);
    for (int k = bg_inside_.load(); k != 0; k = bg_inside_.load()) {
        spin_while_equal(bg_inside_, k);
        if (bg_inside_.load() == k) bg_inside_.wait(k);
    }
}

}  // namespace tavrick
