// The pool's background job: every item runs exactly once, whichever thread
// takes it, while the calling thread runs jobs of its own in between; it is
// finished by finish_background or, at the latest, by the pool's end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "quad/base/worker_pool.hpp"

namespace tavrick {
namespace {

struct counted_items {
    explicit counted_items(std::int64_t n) : runs(new std::atomic<int>[static_cast<std::size_t>(n)]), n(n) {
        for (std::int64_t i = 0; i < n; ++i) runs[i] = 0;
    }
    void operator()(std::int64_t i) { runs[i].fetch_add(1); }
    void expect_each_once() const {
        for (std::int64_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << "item " << i << " of " << n;
    }
    std::unique_ptr<std::atomic<int>[]> runs;
    std::int64_t n;
};

TEST(WorkerPool, BackgroundItemsRunOnceBesideTheCallersJobs) {
    for (const int threads : {1, 2, 3, 4, 8})
        for (const std::int64_t chunk : {1, 3}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, chunks of " << chunk);
            worker_pool pool(threads);
            for (int round = 0; round < 20; ++round) {
                counted_items background(500 + round);
                pool.start_background(background.n, chunk, background);
                // The caller's own jobs come first for the workers, and must
                // not be disturbed by the background one.
                for (int job = 0; job < 5; ++job) {
                    counted_items mine(200);
                    pool.for_each(mine.n, 7, mine);
                    mine.expect_each_once();
                }
                pool.finish_background();
                background.expect_each_once();
            }
        }
}

TEST(WorkerPool, FinishingWithoutABackgroundJobReturnsAtOnce) {
    worker_pool pool(2);
    pool.finish_background();
    counted_items none(0);
    pool.start_background(0, 1, none);
    pool.finish_background();
    counted_items after(10);
    pool.for_each(after.n, 1, after);
    after.expect_each_once();
}

TEST(WorkerPool, TheEndOfThePoolFinishesItsBackgroundJob) {
    counted_items background(1000);
    {
        worker_pool pool(2);
        pool.start_background(background.n, 4, background);
    }
    background.expect_each_once();
}

}  // namespace
}  // namespace tavrick
