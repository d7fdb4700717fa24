// The search's range splitting on the kept threads: every index once, the
// first failure rethrown after all ranges ran, splits from several callers at
// once, and a forked child (which has none of the parent's threads) finishing
// its splits on its own.
#include "eval/WorkerThreads.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using zok::eval::detail::splitAcross;

namespace {

// Runs a split of `count` indexes on `threads` threads; true if each index ran once.
bool coversEachIndexOnce(unsigned threads, uint64_t count) {
    std::vector<std::atomic<int>> hits(count);
    splitAcross(threads, count, [&](unsigned, uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i) ++hits[i];
    });
    for (const auto& h : hits)
        if (h != 1) return false;
    return true;
}

TEST(WorkerThreads, EveryIndexRunsOnceForAnySplit) {
    for (const unsigned threads : {1u, 2u, 3u, 7u})
        for (const uint64_t count : {uint64_t{1}, uint64_t{2}, uint64_t{5}, uint64_t{1000}})
            EXPECT_TRUE(coversEachIndexOnce(threads, count)) << threads << " threads, " << count << " indexes";
}

TEST(WorkerThreads, AFailureIsRethrownAfterEveryRangeRan) {
    std::atomic<unsigned> ran{0};
    EXPECT_THROW(splitAcross(4, 4,
                             [&](unsigned range, uint64_t, uint64_t) {
                                 ++ran;
                                 if (range == 2) throw std::runtime_error("range 2");
                             }),
                 std::runtime_error);
    EXPECT_EQ(ran, 4u);
    EXPECT_TRUE(coversEachIndexOnce(4, 100)); // the threads serve on after a failure
}

TEST(WorkerThreads, SplitsFromSeveralCallersAtOnce) {
    std::atomic<int> good{0};
    {
        std::vector<std::jthread> callers;
        for (int c = 0; c < 4; ++c)
            callers.emplace_back([&] {
                for (int round = 0; round < 50; ++round) good += coversEachIndexOnce(3, 64) ? 1 : 0;
            });
    }
    EXPECT_EQ(good, 200);
}

TEST(WorkerThreads, AForkedChildFinishesItsSplits) {
    ASSERT_TRUE(coversEachIndexOnce(3, 30)); // the parent's threads exist
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(coversEachIndexOnce(3, 30) && coversEachIndexOnce(2, 9) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
