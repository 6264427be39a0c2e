#ifndef VEXLIN_ARCHIVE_READER_POOL_H
#define VEXLIN_ARCHIVE_READER_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vexlin {

/// A few threads that run reads ahead of the thread that uses them, so that the waits of reads
/// from a slow disk or a share overlap. Each job is started with start() and finished with
/// finish(), on the caller's thread, which runs the job itself when no reader has begun it yet:
/// the caller never waits for a job that is not running. Jobs must not throw and must touch
/// nothing that another job or the caller uses meanwhile.
class ReaderPool {
public:
    /// A job started in the pool.
    class Job;

    /// A pool of readers threads, started with the first job; none with 0, when every job runs
    /// at its finish().
    explicit ReaderPool(unsigned readers);
    /// Drops the jobs no reader has begun and waits for those that are running.
    ~ReaderPool();
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;

    /// The threads of a pool for a file system that serves concurrentReads reads at once: none
    /// for one, when the caller's own thread reads one file after the other.
    static unsigned threadsFor(unsigned concurrentReads) {
        return concurrentReads > 1 ? concurrentReads : 0;
    }

    /// Queues work for the first reader that is free.
    std::shared_ptr<Job> start(std::function<void()> work);
    /// Returns once job has run: on this thread when no reader has begun it, after the reader
    /// that runs it is done otherwise.
    void finish(Job& job);

private:
    /// What each reader thread does until the pool stops.
    void serve();

    std::mutex lock;
    /// Signalled when a job is queued or the pool stops.
    std::condition_variable queued;
    /// Signalled when a reader is done with a job.
    std::condition_variable done;
    std::deque<std::shared_ptr<Job>> waiting;
    bool stopping = false;
    unsigned readerCount = 0;
    std::vector<std::thread> threads;
};

} // namespace vexlin

#endif
