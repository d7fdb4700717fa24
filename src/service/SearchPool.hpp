#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zok::service {

// The threads searches run on, so the threads reading and writing connections never
// wait for a search. Jobs run in the order they were submitted.
class SearchPool {
public:
    explicit SearchPool(unsigned threads);
    // Runs the jobs already submitted, then joins the threads.
    ~SearchPool();
    SearchPool(const SearchPool&) = delete;
    SearchPool& operator=(const SearchPool&) = delete;

    void submit(std::function<void()> job);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

} // namespace zok::service
