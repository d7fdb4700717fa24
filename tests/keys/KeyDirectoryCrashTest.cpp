// A key-directory generation killed with SIGKILL at many moments leaves the whole old set or the
// whole new set, which the test proves by using it: a query encrypted with its EncKey.bin,
// scored with its EvalKey.bin and decrypted with its secret key finds the right item.

#include "PackedStream.hpp"
#include "TempDir.hpp"

#include <zok/Context.hpp>
#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Query.hpp>
#include <zok/SearchResult.hpp>
#include <zok/eval/Database.hpp>
#include <zok/eval/EvaluationKeys.hpp>
#include <zok/eval/Evaluator.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>

using namespace zok;
namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr uint64_t kDim = 32;
constexpr uint64_t kItems = 16;

// Unit vectors, distinct enough that every item is its own nearest neighbour.
std::vector<float> itemVectors() {
    std::vector<float> items(kItems * kDim);
    for (uint64_t r = 0; r < kItems; ++r) {
        double norm = 0;
        for (uint64_t i = 0; i < kDim; ++i) {
            const double x = std::sin(0.61 * double(i) + 2.3 * double(r)) + 0.2;
            items[r * kDim + i] = float(x);
            norm += x * x;
        }
        for (uint64_t i = 0; i < kDim; ++i) items[r * kDim + i] = float(items[r * kDim + i] / std::sqrt(norm));
    }
    return items;
}

// Runs the child generator; kills it after `killAfter` unless it ended first. True if it was killed.
bool runChild(const fs::path& dir, int seed, int stopAt, std::optional<std::chrono::microseconds> killAfter) {
    std::string program = ZOK_CRASH_CHILD, dirText = dir.string(), seedText = std::to_string(seed),
                stopText = std::to_string(stopAt);
    char* argv[] = {program.data(), dirText.data(), seedText.data(), stopText.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, ZOK_CRASH_CHILD, nullptr, nullptr, argv, environ) != 0) {
        ADD_FAILURE() << "cannot start " << ZOK_CRASH_CHILD;
        return false;
    }
    if (killAfter) {
        std::this_thread::sleep_for(*killAfter);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return false;
}

// The directory holds one set whose three keys belong together.
void expectWholeSet(const fs::path& dir, const Context& context, const eval::Database& database,
                    const std::vector<float>& items) {
    ASSERT_EQ(treeOf(dir), (std::set<std::string>{"EncKey.bin", "EvalKey.bin", "KeyManifest.json", "SecKey.bin"}));
    std::ifstream evalKeys = eval::openEvaluationKeys(dir.string(), uint64_t(context.getPadRank()));
    const eval::Evaluator evaluator(ParameterPreset::IP0, EvalMode::FLAT, database, evalKeys);
    const uint64_t target = 5;
    const std::vector<float> query(items.begin() + target * kDim, items.begin() + (target + 1) * kDim);
    std::stringstream request, response;
    Query::serializeTo(
        makeEncryptor(context).encrypt(query, (dir / "EncKey.bin").string(), EncodeType::QUERY, 0, std::nullopt),
        request);
    evaluator.search(request, response);
    const Message scores = makeDecryptor(context).decrypt(SearchResult::deserializeFrom(response),
                                                          (dir / "SecKey.bin").string(), true, std::nullopt);
    ASSERT_GE(scores.size(), kItems);
    for (uint64_t r = 0; r < kItems; ++r) {
        double expected = 0;
        for (uint64_t i = 0; i < kDim; ++i) expected += double(items[r * kDim + i]) * double(query[i]);
        ASSERT_NEAR(scores.data()[r], expected, 0.01) << "item " << r;
    }
}

} // namespace

TEST(KeyDirectoryCrash, KilledGenerationLeavesTheWholeOldOrTheWholeNewSet) {
    TempDir temp;
    const fs::path dir = temp.path() / "keys";
    const Context context = makeContext(ParameterPreset::IP0, DeviceType::CPU, kDim, EvalMode::FLAT);
    const std::vector<float> items = itemVectors();
    const eval::Database database = eval::Database::fromValues(items.data(), kItems, kDim);

    const auto started = std::chrono::steady_clock::now();
    ASSERT_FALSE(runChild(dir, 1, 0, std::nullopt));
    const auto whole =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    expectWholeSet(dir, context, database, items);

    // Killed at each reported step (the third comes right after EvalKey.bin, the first file of
    // the new set, is complete), then at moments spread over a whole run and a little beyond.
    int seed = 2, kept = 0, replaced = 0;
    const auto attempt = [&](int stopAt, std::optional<std::chrono::microseconds> killAfter) {
        const std::string before = readFileBytes((dir / "SecKey.bin").string());
        const bool killed = runChild(dir, seed++, stopAt, killAfter);
        if (stopAt > 0) EXPECT_TRUE(killed);
        expectWholeSet(dir, context, database, items);
        ++(readFileBytes((dir / "SecKey.bin").string()) == before ? kept : replaced);
    };
    for (int step = 1; step <= 5; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        attempt(step, std::nullopt);
    }
    constexpr int kTimedRuns = 40;
    for (int run = 0; run < kTimedRuns; ++run) {
        SCOPED_TRACE("killed at run " + std::to_string(run));
        attempt(0, whole * (run + 1) / (kTimedRuns - 4));
    }
    EXPECT_GE(kept, 5);

    // A complete run replaces the set and removes whatever staging directory the killed ones
    // left. (Under load the timed runs may all be killed before their switch.)
    attempt(0, std::nullopt);
    EXPECT_GE(replaced, 1);
    EXPECT_EQ(treeOf(temp.path()),
              (std::set<std::string>{"keys", "keys/EncKey.bin", "keys/EvalKey.bin", "keys/KeyManifest.json",
                                     "keys/SecKey.bin"}));
}
