#include "archive/reader_pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/threads.h"

namespace vexlin {

class ReaderPool::Job {
public:
    explicit Job(std::function<void()> jobWork) : work(std::move(jobWork)) {}
    enum class State { Waiting, Running, Done };
    std::function<void()> work;
    State state = State::Waiting;
};

ReaderPool::ReaderPool(unsigned readers) : readerCount(readers) {}

ReaderPool::~ReaderPool() {
    {
        const std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        waiting.clear();
    }
    queued.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

std::shared_ptr<ReaderPool::Job> ReaderPool::start(std::function<void()> work) {
    auto job = std::make_shared<Job>(std::move(work));
    if (readerCount == 0) {
        return job;
    }
    // The readers start with the first job: a run that reads no archive starts no thread.
    // A system that refuses more threads gets as many readers as it gave, and one that gives
    // none gets the reads on the caller's thread.
    if (threads.empty()) {
        threads.reserve(readerCount);
        try {
            while (threads.size() < readerCount) {
                threads.push_back(startSignalFreeThread([this] { serve(); }));
            }
        } catch (const std::system_error&) {
            readerCount = static_cast<unsigned>(threads.size());
            if (readerCount == 0) {
                return job;
            }
        }
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        waiting.push_back(job);
    }
    queued.notify_one();
    return job;
}

void ReaderPool::finish(Job& job) {
    std::unique_lock<std::mutex> hold(lock);
    if (job.state == Job::State::Waiting) {
        // Taken from the queue and run here: a reader that is free later finds it gone.
        const auto queuedAt = std::find_if(waiting.begin(), waiting.end(),
                                           [&](const auto& entry) { return entry.get() == &job; });
        if (queuedAt != waiting.end()) {
            waiting.erase(queuedAt);
        }
        job.state = Job::State::Running;
        hold.unlock();
        job.work();
        hold.lock();
        job.state = Job::State::Done;
        return;
    }
    done.wait(hold, [&] { return job.state == Job::State::Done; });
}

void ReaderPool::serve() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        queued.wait(hold, [&] { return stopping || !waiting.empty(); });
        if (stopping) {
            return;
        }
        const std::shared_ptr<Job> job = std::move(waiting.front());
        waiting.pop_front();
        job->state = Job::State::Running;
        hold.unlock();
        job->work();
        hold.lock();
        job->state = Job::State::Done;
        done.notify_all();
    }
}

} // namespace vexlin
