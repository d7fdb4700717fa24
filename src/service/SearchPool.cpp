/*
 * Runs submitted jobs on a fixed set of worker threads that take them from one shared queue under
 * a mutex, in submission order. The destructor sets a closing flag, wakes every worker and joins
 * them.
 */
#include "SearchPool.hpp"

#include <algorithm>

namespace zok::service {

SearchPool::SearchPool(unsigned threads) {
    for (unsigned i = 0; i < std::max(1u, threads); ++i) threads_.emplace_back([this] { work(); });
}

SearchPool::~SearchPool() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void SearchPool::submit(std::function<void()> job) {
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SearchPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            // The queue is empty here only when closing, so workers finish every queued job before
            // they exit.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace zok::service
