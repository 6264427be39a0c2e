// The pool of reader threads: every job runs exactly once, on a reader or on the caller, and
// finish() returns only once its job has run; a pool that stops drops what no reader has begun.
#include "archive/reader_pool.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vexlin {
namespace {

TEST(ReaderPool, EveryJobRunsOnceAndIsDoneWhenFinishReturns) {
    for (const unsigned readers : {0u, 1u, 4u}) {
        SCOPED_TRACE(readers);
        ReaderPool pool(readers);
        constexpr std::size_t jobCount = 200;
        std::vector<std::atomic<int>> runs(jobCount);
        std::vector<std::shared_ptr<ReaderPool::Job>> jobs;
        for (std::size_t i = 0; i < jobCount; ++i) {
            jobs.push_back(pool.start([&runs, i] { runs[i].fetch_add(1); }));
        }
        for (std::size_t i = 0; i < jobCount; ++i) {
            pool.finish(*jobs[i]);
            EXPECT_EQ(runs[i].load(), 1) << i;
        }
    }
}

TEST(ReaderPool, FinishWaitsForAJobAReaderIsRunning) {
    ReaderPool pool(1);
    std::atomic<bool> started = false;
    std::atomic<bool> ended = false;
    const auto job = pool.start([&] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = true;
    });
    while (!started) {
        std::this_thread::yield();
    }
    pool.finish(*job);
    EXPECT_TRUE(ended);
}

TEST(ReaderPool, ACallerThatCatchesUpRunsTheJobItself) {
    ReaderPool pool(1);
    std::atomic<bool> release = false;
    // The one reader is held by the first job, so the second is still waiting when it is
    // finished: it runs on this thread.
    const auto busy = pool.start([&] {
        while (!release) {
            std::this_thread::yield();
        }
    });
    std::thread::id ranOn;
    const auto waiting = pool.start([&] { ranOn = std::this_thread::get_id(); });
    pool.finish(*waiting);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    release = true;
    pool.finish(*busy);
}

TEST(ReaderPool, StoppingDropsTheJobsNoReaderHasBegun) {
    std::atomic<int> runs = 0;
    std::atomic<bool> started = false;
    std::atomic<bool> release = false;
    std::thread releaser;
    {
        ReaderPool pool(1);
        pool.start([&] {
            started = true;
            while (!release) {
                std::this_thread::yield();
            }
            ++runs;
        });
        for (int i = 0; i < 10; ++i) {
            pool.start([&] { ++runs; });
        }
        while (!started) {
            std::this_thread::yield();
        }
        // The reader is let go only once the pool is stopping.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
    }
    releaser.join();
    // The running job ended before the pool was gone; the waiting ones never ran.
    EXPECT_EQ(runs.load(), 1);
}

} // namespace
} // namespace vexlin
