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

// Takes chunks of the job posted in s (one only, or until none is left);
// true when it took any.
bool worker_pool::take(slot& s, bool one_chunk) {
    s.inside.fetch_add(1);
    job* const j = s.posted.load();
    bool took = false;
    if (j != nullptr) {
        for (;;) {
            const std::int64_t start = j->next.fetch_add(j->chunk);
            if (start >= j->n) break;
            took = true;
            const std::int64_t end = std::min(j->n, start + j->chunk);
            for (std::int64_t i = start; i < end; ++i) j->fn(j->body, i);
            if (one_chunk) break;
        }
    }
    if (s.inside.fetch_sub(1) == 1) s.inside.notify_all();
    return took;
}

// Empties s and waits until no thread is inside it: the chunks taken are
// done, and nothing reads the job any more.
void worker_pool::retire(slot& s) {
    s.posted.store(nullptr);
    for (int k = s.inside.load(); k != 0; k = s.inside.load()) {
        spin_while_equal(s.inside, k);
        if (s.inside.load() == k) s.inside.wait(k);
    }
}

// A worker looks for a for_each job first, then takes one chunk of the
// background job and looks again; with neither it waits for new work.
void worker_pool::work_loop() {
    for (;;) {
        const std::uint32_t woken = wake_.load();
        if (stop_.load()) return;
        if (take(foreground_, false)) continue;
        if (take(background_, true)) continue;
        spin_while_equal(wake_, woken);
        wake_.wait(woken);
    }
}

// A worker busy with a background chunk does not hold the caller up: the
// caller takes what is left and waits only for the chunks already taken.
void worker_pool::run(std::int64_t n, std::int64_t chunk, body_fn fn, void* body) {
    job j;
    j.n = n;
    j.chunk = std::max<std::int64_t>(1, chunk);
    j.fn = fn;
    j.body = body;
    foreground_.posted.store(&j);
    wake_.fetch_add(1);
    wake_.notify_all();
    take(foreground_, false);
    retire(foreground_);
}

void worker_pool::start_background(std::int64_t n, std::int64_t chunk, body_fn fn, void* body) {
    finish_background();
    if (n <= 0) return;
    background_job_.n = n;
    background_job_.chunk = std::max<std::int64_t>(1, chunk);
    background_job_.fn = fn;
    background_job_.body = body;
    background_job_.next.store(0);
    background_.posted.store(&background_job_);
    wake_.fetch_add(1);
    wake_.notify_all();
}

void worker_pool::finish_background() {
    while (take(background_, false)) {
    }
    retire(background_);
}

}  // namespace tavrick
