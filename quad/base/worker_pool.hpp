// A small pool of worker threads for the fast inverter and accuracy check.
//
// The program takes no settings from the environment, and a runtime that
// spins while it waits for work is very slow when the cores are shared, so
// the pool is our own: idle workers sleep on an atomic (futex) and the
// calling thread always takes part, so a worker that is late to wake only
// means the others do its share.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tavrick {

class worker_pool {
public:
    // threads counts the calling thread; 1 or less runs everything inline.
    explicit worker_pool(int threads);
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;
    ~worker_pool();

    // Calls body(i) for every i in [0, n), in chunks of `chunk` taken in
    // ascending order by whichever thread is free; returns when all are done.
    template <class Body>
    void for_each(std::int64_t n, std::int64_t chunk, Body&& body) {
        if (n <= 0) return;
        if (workers_.empty() || n <= chunk) {
            for (std::int64_t i = 0; i < n; ++i) body(i);
            return;
        }
        run(n, chunk, [](void* b, std::int64_t i) { (*static_cast<Body*>(b))(i); }, &body);
    }

    // The threads that take part, the calling one included.
    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Called from a body: the items no thread has taken yet are skipped.
    void skip_rest() { next_.store(n_); }

    // The threads a fast path uses when not told: the processors this
    // process may run on.
    static int default_threads();

private:
    using body_fn = void (*)(void*, std::int64_t);
    void run(std::int64_t n, std::int64_t chunk, body_fn fn, void* body);
    void work_loop();
    void take_chunks();

    std::vector<std::thread> workers_;
    std::atomic<std::uint32_t> generation_{0};
    std::atomic<int> busy_{0};
    std::atomic<std::int64_t> next_{0};
    std::atomic<bool> stop_{false};
    std::int64_t n_ = 0;
    std::int64_t chunk_ = 1;
    body_fn fn_ = nullptr;
    void* body_ = nullptr;
};

}  // namespace tavrick
