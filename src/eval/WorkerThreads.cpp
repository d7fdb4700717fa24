#include "eval/WorkerThreads.hpp"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

namespace zok::eval::detail {

namespace {

// One splitAcross call: its body and the ranges not yet finished.
struct Split {
    const std::function<void(unsigned, uint64_t, uint64_t)>& body;
    uint64_t count;
    unsigned ranges;
    unsigned unfinished;
    std::exception_ptr failure;
    std::condition_variable done;

    std::exception_ptr run(unsigned r) const noexcept {
        try {
            body(r, count * r / ranges, count * (r + 1) / ranges);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    }
};

struct Task {
    Split* split;
    unsigned range;
};

// Threads kept for the process, started as splits first need them, so that a
// search does not pay for starting threads. The pool is never destroyed: its
// threads sleep until the process ends. A split's caller runs its own queued
// ranges while it waits, so every split finishes even with no thread free, and
// in a child after fork(), which has no pool threads, all of them.
class Pool {
public:
    static Pool& instance() {
        static Pool* const pool = [] {
            auto* p = new Pool;
            pthread_atfork([] { instance().lock_.lock(); }, [] { instance().lock_.unlock(); },
                           [] { instance().afterForkInChild(); });
            return p;
        }();
        return *pool;
    }

    void run(Split& split) {
        {
            std::unique_lock<std::mutex> lock(lock_);
            while (threads_ < std::min<unsigned>(split.ranges - 1, kMaxThreads)) {
                std::thread(&Pool::serve, this).detach();
                ++threads_;
            }
            for (unsigned r = 1; r < split.ranges; ++r) queue_.push_back({&split, r});
        }
        wake_.notify_all();
        std::exception_ptr failure = split.run(0);
        std::unique_lock<std::mutex> lock(lock_);
        finished(split, failure, lock);
        while (split.unfinished > 0) {
            const auto own = std::find_if(queue_.begin(), queue_.end(), [&](const Task& t) { return t.split == &split; });
            if (own == queue_.end()) {
                split.done.wait(lock, [&] { return split.unfinished == 0; });
                break;
            }
            const unsigned range = own->range;
            queue_.erase(own);
            lock.unlock();
            failure = split.run(range);
            lock.lock();
            finished(split, failure, lock);
        }
    }

private:
    void serve() {
        std::unique_lock<std::mutex> lock(lock_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            const Task task = queue_.front();
            queue_.pop_front();
            lock.unlock();
            const std::exception_ptr failure = task.split->run(task.range);
            lock.lock();
            finished(*task.split, failure, lock);
        }
    }

    // Called with the lock held, after a range of `split` ran; keeps the first failure.
    static void finished(Split& split, const std::exception_ptr& failure, std::unique_lock<std::mutex>&) {
        if (failure && !split.failure) split.failure = failure;
        if (--split.unfinished == 0) split.done.notify_all();
    }

    // The parent's threads do not exist in the child, and waits they had begun
    // on the condition variable would block its next notify: the child starts
    // with a fresh lock (the fork's was held) and condition variable, no
    // threads and no queue.
    void afterForkInChild() {
        new (&lock_) std::mutex;
        new (&wake_) std::condition_variable;
        threads_ = 0;
        queue_.clear();
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Task> queue_;
    unsigned threads_ = 0;
};

} // namespace

unsigned resolveThreads(unsigned requested) {
    return std::min(kMaxThreads, requested ? requested : std::max(1u, std::thread::hardware_concurrency()));
}

unsigned rangeCount(unsigned threads, uint64_t count) {
    return static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(std::max(threads, 1u), count)));
}

void splitAcross(unsigned threads, uint64_t count,
                 const std::function<void(unsigned range, uint64_t begin, uint64_t end)>& body) {
    const unsigned ranges = rangeCount(threads, count);
    if (ranges == 1) {
        body(0, 0, count);
        return;
    }
    Split split{body, count, ranges, ranges, nullptr, {}};
    Pool::instance().run(split);
    if (split.failure) std::rethrow_exception(split.failure);
}

} // namespace zok::eval::detail
