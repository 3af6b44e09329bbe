// A small pool of worker threads for the fast inverter and accuracy check.
//
// The program takes no settings from the environment, and a runtime that
// spins while it waits for work is very slow when the cores are shared, so
// the pool is our own: idle workers wait a moment, then sleep on an atomic
// (futex), and the calling thread always takes part, so a worker that is late
// to wake only means the others do its share.
//
// Besides the jobs of for_each, which the calling thread waits for, the pool
// can hold one background job: the workers take its items whenever they have
// nothing else to do (between two items they look for a for_each job first),
// while the calling thread goes on with its own work; finish_background then
// takes what is left and waits for the rest.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <type_traits>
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
        using callable = std::remove_reference_t<Body>;
        run(n, chunk, [](void* b, std::int64_t i) { (*static_cast<callable*>(b))(i); }, &body);
    }

    // Starts a background job: body(i) for every i in [0, n), in chunks. The
    // body must stay alive, and what it touches untouched by the caller,
    // until finish_background returns. One background job at a time.
    template <class Body>
    void start_background(std::int64_t n, std::int64_t chunk, Body& body) {
        start_background(n, chunk, [](void* b, std::int64_t i) { (*static_cast<Body*>(b))(i); }, &body);
    }
    // Takes the background job's remaining items on the calling thread and
    // returns when every item is done; at once when there is no such job.
    void finish_background();

    // The threads that take part, the calling one included.
    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Called from a body of a for_each job: the items no thread has taken
    // yet are skipped.
    void skip_rest() {
        job* const j = foreground_.posted.load();
        if (j != nullptr) j->next.store(j->n);
    }

    // The threads a fast path uses when not told: the processors this
    // process may run on.
    static int default_threads();

private:
    using body_fn = void (*)(void*, std::int64_t);
    struct job {
        std::int64_t n = 0;
        std::int64_t chunk = 1;
        body_fn fn = nullptr;
        void* body = nullptr;
        std::atomic<std::int64_t> next{0};
    };
    // A job is posted in a slot. A thread counts itself inside the slot before
    // it reads the job, so that whoever empties the slot and then waits until
    // no thread is inside knows that none still reads the job.
    struct slot {
        std::atomic<job*> posted{nullptr};
        std::atomic<int> inside{0};
    };
    static bool take(slot& s, bool one_chunk);
    static void retire(slot& s);

    void run(std::int64_t n, std::int64_t chunk, body_fn fn, void* body);
    void work_loop();
    void start_background(std::int64_t n, std::int64_t chunk, body_fn fn, void* body);

    std::vector<std::thread> workers_;
    std::atomic<std::uint32_t> wake_{0};  // changes whenever there is new work; idle workers sleep on it
    std::atomic<bool> stop_{false};
    slot foreground_;
    slot background_;
    job background_job_;
};

}  // namespace tavrick
