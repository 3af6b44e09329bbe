#include "quad/base/worker_pool.hpp"

#include <sched.h>

#include <algorithm>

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
    stop_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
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

void worker_pool::work_loop() {
    std::uint32_t seen = 0;
    for (;;) {
        generation_.wait(seen);
        seen = generation_.load();
        if (stop_.load()) return;
        take_chunks();
        if (busy_.fetch_sub(1) == 1) busy_.notify_all();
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
    generation_.notify_all();
    take_chunks();
    // Every worker passes through take_chunks once per generation, so none
    // still reads this job when the count reaches zero.
    for (int b = busy_.load(); b != 0; b = busy_.load()) busy_.wait(b);
}

}  // namespace tavrick
