/*
 * Checks what `DecryptorImpl` refuses. It rejects query blocks that fall outside the 4096-value
 * output, results whose inner-product payload is missing or has mismatched arrays, and unusable
 * keys or scales. An empty query yields 4096 zeros. The fixture builds a FLAT context of dimension
 * 4096, its decryptor and one encrypted ITEM ciphertext. `expectDecryptionError` passes only when
 * the call throws `DecryptionError` with the given fragment. An exception of any other type
 * propagates, and gtest then fails the test.
 */
#include "decrypt/DecryptorImpl.hpp"
#include "decrypt/ResultFixture.hpp"
#include "encrypt/CryptFixture.hpp"
#include "query/Matrix.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using zok::test::KeyedContext;
using zok::test::resultOf;
using zok::test::sampleVector;

namespace zok::detail {
namespace {

void expectDecryptionError(const std::function<void()>& call, const std::string& fragment) {
    try {
        call();
        // Reached only when the call returns normally. `FAIL()` ends the helper, so it does not
        // also run the catch.
        FAIL() << "accepted; expected a refusal mentioning: " << fragment;
    } catch (const DecryptionError& e) {
        EXPECT_NE(std::string(e.what()).find(fragment), std::string::npos) << e.what();
    }
}

class DecryptLimitsTest : public testing::Test {
protected:
    void SetUp() override {
        k = KeyedContext::make(EvalMode::FLAT, 4096);
        decryptor = makeDecryptor(k.context);
        const auto values = sampleVector(4096);
        cipher = k.encryptor()->encrypt(span<const float>(values), EncodeType::ITEM, false, {});
    }
    // A fresh one-block query whose header the test may change.
    Query oneBlock(uint64_t rank, uint64_t showDim) {
        const auto values = sampleVector(8);
        // QUERY encoding gives a block whose rank and showDim the test overrides.
        Query q = k.encryptor()->encrypt(span<const float>(values), EncodeType::QUERY, false, {});
        q.blocks[0]->rank = rank;
        q.blocks[0]->showDim = showDim;
        return q;
    }
    const detail::SearchResult& impl(const zok::SearchResult& r) { return *getImpl(r); }

    KeyedContext k;
    std::shared_ptr<DecryptorImpl> decryptor;
    Query cipher;
};

TEST_F(DecryptLimitsTest, BlocksOutsideTheOutputAreRefused) {
    // Rank 0 and rank 5000 are refused; rank 4096 is accepted and fills the whole output.
    expectDecryptionError([&] { decryptor->decrypt(oneBlock(0, 8), k.sk, {}); }, "rank 0");
    expectDecryptionError([&] { decryptor->decrypt(oneBlock(5000, 5000), k.sk, {}); }, "rank 5000");
    EXPECT_EQ(decryptor->decrypt(oneBlock(4096, 4096), k.sk, {}).size(), 4096u);

    Query twoFull;
    twoFull.blocks = {cipher.blocks[0], cipher.blocks[0]}; // the second window would start at 4096
    expectDecryptionError([&] { decryptor->decrypt(twoFull, k.sk, {}); }, "past output position 4095");

    Query tooMany;
    // Each block has rank 64, so 64 blocks fill 64 * 64 = 4096 positions. The 65th block, index
    // 64, is refused; after popping it, the remaining 64 are accepted.
    for (int i = 0; i < 65; ++i) tooMany.blocks.push_back(oneBlock(64, 64 * 65).blocks[0]);
    expectDecryptionError([&] { decryptor->decrypt(tooMany, k.sk, {}); }, "block 64");
    tooMany.blocks.pop_back();
    EXPECT_EQ(decryptor->decrypt(tooMany, k.sk, {}).size(), 4096u);

    Query missing;
    // A null block pointer is refused by name rather than dereferenced.
    missing.blocks = {nullptr};
    expectDecryptionError([&] { decryptor->decrypt(missing, k.sk, {}); }, "missing");

    const auto values = sampleVector(8);
    const Query plain = k.encryptor()->encode(span<const float>(values), EncodeType::ITEM, false, {});
    // A plaintext from `encode` throws `InvalidAccessError`, not `DecryptionError`.
    EXPECT_THROW(decryptor->decrypt(plain, k.sk, {}), InvalidAccessError);
}

TEST_F(DecryptLimitsTest, ResultsWithoutWholeEqualCiphertextsAreRefused) {
    // A default result and a result whose payload has no ip both count as a wrong ciphertext type.
    expectDecryptionError([&] { decryptor->decrypt(detail::SearchResult{}, k.sk, true, {}); },
                          "Invalid Ciphertext type is given");
    detail::SearchResult noIp{5, std::make_shared<IPSearchResult>()};
    expectDecryptionError([&] { decryptor->decrypt(noIp, k.sk, true, {}); }, "Invalid Ciphertext type is given");

    // Starts from a valid result and swaps in an ip matrix built from two coefficient vectors of
    // degree 4096.
    auto withIp = [&](CoeffVector a, CoeffVector b) {
        auto r = impl(resultOf(cipher.blocks, 1));
        auto ip = std::make_shared<Matrix<DataType::CIPHER>>(std::move(a), std::move(b));
        ip->degree = 4096;
        r.payload = std::make_shared<IPSearchResult>(IPSearchResult{ip});
        return r;
    };
    expectDecryptionError([&] { decryptor->decrypt(withIp({}, {}), k.sk, true, {}); },
                          "Invalid Ciphertext type is given");
    // Sizes 4096 and 8192 are not equal. Sizes 4000 and 4000 are not whole multiples of the 4096
    // degree.
    expectDecryptionError([&] { decryptor->decrypt(withIp(CoeffVector(4096), CoeffVector(8192)), k.sk, true, {}); },
                          "same whole number");
    expectDecryptionError([&] { decryptor->decrypt(withIp(CoeffVector(4000), CoeffVector(4000)), k.sk, true, {}); },
                          "same whole number");

    auto levelOneWithoutP = impl(resultOf(cipher.blocks, 1));
    // Level 1 claims a P component that the level-0 cipher does not hold.
    levelOneWithoutP.payload->ip->level = 1;
    expectDecryptionError([&] { decryptor->decrypt(levelOneWithoutP, k.sk, true, {}); }, "same whole number");
}

TEST_F(DecryptLimitsTest, KeyAndScaleAreCheckedFirst) {
    const auto result = impl(resultOf(cipher.blocks, 1));
    // Both an empty key and a freshly made one count as not loaded. The key error comes even for
    // an empty query, before anything else is looked at.
    for (const SecretKey& key : {SecretKey{}, makeSecKey(k.context)}) {
        expectDecryptionError([&] { decryptor->decrypt(result, key, true, {}); },
                              "Secret key is not loaded to DecryptorImpl!");
        expectDecryptionError([&] { decryptor->decrypt(Query{}, key, {}); },
                              "Secret key is not loaded to DecryptorImpl!");
    }
    // Zero, negative and NaN scales throw `InvalidInputError`.
    for (const double scale : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(decryptor->decrypt(result, k.sk, true, scale), InvalidInputError) << scale;

    const std::vector<float> none = decryptor->decrypt(Query{}, k.sk, {});
    EXPECT_EQ(none, std::vector<float>(4096, 0.0f));
}

} // namespace
} // namespace zok::detail
