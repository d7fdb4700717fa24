// Objects the README names as shareable are used from several threads at once: one
// context, key pack, secret key and decryptor shared by all, one encryptor per thread.
// Built also under ThreadSanitizer, which reports any unsynchronised access.
#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/KeyGenerator.hpp>
#include <zok/KeyPack.hpp>
#include <zok/SearchResult.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using namespace zok;

TEST(ThreadSharingTest, EncryptAndDecryptConcurrentlyOverSharedObjects) {
    const Context context = makeContext(ParameterPreset::QF0, DeviceType::CPU, 8, EvalMode::FLAT);
    KeyPack pack = makeKeyPack(context);
    KeyGenerator generator = makeKeyGenerator(context, pack);
    SecretKey sk = generator.genSecKey();
    generator.genPubKeys(sk);
    const Decryptor decryptor = makeDecryptor(context);

    constexpr int kThreads = 4;
    constexpr int kRounds = 3;
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::string> savedKeys(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const Encryptor encryptor = makeEncryptor(context, pack);
            for (int round = 0; round < kRounds; ++round) {
                std::vector<float> values(8);
                for (int i = 0; i < 8; ++i) values[i] = 0.1f * float(t + 1) - 0.05f * float(i + round);
                const Query query = encryptor.encrypt(values, EncodeType::QUERY, 1);
                Message out = decryptor.decrypt(query, sk, std::nullopt);
                for (int i = 0; i < 8; ++i)
                    if (std::abs(out[i] - values[i]) > 1e-3f) ++wrong[t];
            }
            std::ostringstream saved;
            pack.saveEncKey(saved);
            savedKeys[t] = saved.str();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[t], 0) << "thread " << t;
        EXPECT_EQ(savedKeys[t], savedKeys[0]);
    }
}

} // namespace
