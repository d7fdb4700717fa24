#include "eval/WorkerThreads.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zok::eval::detail {

unsigned resolveThreads(unsigned requested) {
    return std::min(kMaxThreads, requested ? requested : std::max(1u, std::thread::hardware_concurrency()));
}

unsigned rangeCount(unsigned threads, uint64_t count) {
    return static_cast<unsigned>(std::max<uint64_t>(1, std::min<uint64_t>(std::max(threads, 1u), count)));
}

void splitAcross(unsigned threads, uint64_t count,
                 const std::function<void(unsigned range, uint64_t begin, uint64_t end)>& body) {
    const unsigned ranges = rangeCount(threads, count);
    const auto begin = [&](unsigned r) { return count * r / ranges; };
    if (ranges == 1) {
        body(0, 0, count);
        return;
    }
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto run = [&](unsigned r) {
        try {
            body(r, begin(r), begin(r + 1));
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(ranges - 1);
        for (unsigned r = 1; r < ranges; ++r) workers.emplace_back(run, r);
        run(0);
    } // the jthreads join here
    if (failure) std::rethrow_exception(failure);
}

} // namespace zok::eval::detail
