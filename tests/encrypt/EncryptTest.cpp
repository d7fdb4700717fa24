/*
 * Checks real encryption by decrypting blocks with engineDecrypt at the 2^25 scale and comparing
 * with the inputs. Keys come from a public key pack, from one secret key, or from several secret
 * keys that share a uniform polynomial. The tests also cover the following: position layouts per
 * mode; BLOCKED batches packed into groups of item vectors; refusal messages; key loading from
 * streams, files and packs; seed reproducibility. A key loaded into an encryptor stays in use for
 * later calls until a load succeeds or a pack without a key replaces it.
 */
#include "encrypt/CryptFixture.hpp"

#include "keys/KeyFixtures.hpp"
#include "keys/KeyPackData.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

using zok::test::engineDecrypt;
using zok::test::KeyedContext;
using zok::test::sampleVector;
using zok::test::seedOf;

namespace zok::detail {
namespace {

constexpr double kScale = 33554432.0; // 2^25
// Bound on the distance between a decrypted value and its input.
constexpr double kTolerance = 1e-4;

using Batch = std::vector<std::vector<float>>;

TEST(EncryptTest, FlatQueryOfThreeLandsAtPositionsThreeToOne) {
    const auto k = KeyedContext::make(EvalMode::FLAT, 3);
    const std::vector<float> values = {0.25f, -0.5f, 0.75f};
    for (const bool level : {false, true}) {
        const Query query = k.encryptor()->encrypt(span<const float>(values), EncodeType::QUERY, level, std::nullopt);
        ASSERT_EQ(query.blocks.size(), 1u);
        IQuery& block = *query.blocks[0];
        EXPECT_EQ(block.getDataType(), DataType::CIPHER);
        EXPECT_EQ(block.level, level ? 1u : 0u);
        // An encrypted block records scaleBits 0 when no scale is given.
        test::expectHeader(block, 3, 3, 1, 0, EncodeType::QUERY);
        const auto decoded = engineDecrypt(k.context, k.sk, block, kScale);
        for (size_t pos = 0; pos < 4096; ++pos) {
            // Reversed layout: position 3 holds 0.25, position 2 holds -0.5 and position 1 holds
            // 0.75.
            const double expected = pos >= 1 && pos <= 3 ? values[3 - pos] : 0.0;
            ASSERT_NEAR(decoded[pos], expected, kTolerance) << "position " << pos;
        }
    }
}

TEST(EncryptTest, SecretKeyEncryptionDecryptsToTheBlockedLayout) {
    const auto k = KeyedContext::make(EvalMode::BLOCKED, 100);
    const auto values = sampleVector(100);
    // The secret-key overload takes the key in place of the loaded encryption key. ITEM places
    // value b * 32 + pos at position pos of block b.
    const Query query = k.encryptor()->encrypt(span<const float>(values), k.sk, EncodeType::ITEM, true, std::nullopt);
    ASSERT_EQ(query.blocks.size(), 4u);
    for (size_t b = 0; b < 4; ++b) {
        EXPECT_EQ(query.blocks[b]->rank, 32u);
        const auto decoded = engineDecrypt(k.context, k.sk, *query.blocks[b], kScale);
        for (size_t pos = 0; pos < 32; ++pos) {
            const size_t index = b * 32 + pos;
            ASSERT_NEAR(decoded[pos], index < 100 ? values[index] : 0.0, kTolerance) << b << ":" << pos;
        }
    }
    // A key made without loading coefficients must be refused.
    auto notLoaded = makeSecKey(k.context);
    EXPECT_THROW(k.encryptor()->encrypt(span<const float>(values), notLoaded, EncodeType::ITEM, false, std::nullopt),
                 KeyNotLoadedError);
}

TEST(EncryptTest, RefusalsNameTheReason) {
    const auto values = sampleVector(16);
    const std::vector<float> empty;
    const auto flat = KeyedContext::make(EvalMode::FLAT, 16);

    // Made with only a seed, so no encryption key is loaded; both the single and batch overloads
    // must say so.
    auto noKey = makeEncryptor(flat.context, seedOf(2));
    expectError<EncryptionError>([&] { noKey->encrypt(span<const float>(values), EncodeType::ITEM, false, {}); },
                                 "[EncryptionError] Encryption key is not loaded for encryption");
    expectError<EncryptionError>([&] { noKey->encrypt(Batch{values}, EncodeType::ITEM, false, {}); },
                                 "[EncryptionError] Encryption key is not loaded for encryption");
    expectError<EncryptionError>(
        [&] { flat.encryptor()->encrypt(span<const float>(empty), EncodeType::ITEM, false, {}); },
        "[EncryptionError] Invalid data type for encryption! Input message must has its size");
    // An empty batch gives a different message from an empty vector.
    expectError<EncryptionError>([&] { flat.encryptor()->encrypt(Batch{}, EncodeType::ITEM, false, {}); },
                                 "[EncryptionError] Nothing to encrypt! Input message must has its size");

    const auto blocked = KeyedContext::make(EvalMode::BLOCKED, 16);
    // Batch encryption in BLOCKED mode takes only ITEM vectors.
    expectError<NotSupportedError>([&] { blocked.encryptor()->encrypt(Batch{values}, EncodeType::QUERY, false, {}); },
                                   "[NotSupportedError] EncodeType::QUERY is not supported for batch encryption");
    // The first vector fixes the length, so a longer later vector is refused.
    EXPECT_THROW(blocked.encryptor()->encrypt(Batch{values, sampleVector(17)}, EncodeType::ITEM, false, {}),
                 InvalidInputError)
        << "a later vector longer than the first would lose values";
    // A scale below 1 is refused by encrypt as it is by encode.
    EXPECT_THROW(blocked.encryptor()->encrypt(span<const float>(values), EncodeType::ITEM, false, 0.5f),
                 InvalidInputError);
}

TEST(EncryptTest, ItemPackingOfTenVectorsGivesGroupsOneOneTwoTwoFour) {
    // Dimension 1000 in 32-wide blocks needs 32 blocks, since 1000 / 32 rounds up to 32.
    const auto k = KeyedContext::make(EvalMode::BLOCKED, 1000);
    std::vector<std::vector<float>> batch;
    for (unsigned i = 0; i < 10; ++i) batch.push_back(sampleVector(1000, i));
    const auto queries = k.encryptor()->encrypt(batch, EncodeType::ITEM, false, std::nullopt);
    // Ten vectors split into groups of 1, 1, 2, 2 and 4, which add up to 10. Each group is one
    // Query.
    const std::vector<uint64_t> groups = {1, 1, 2, 2, 4};
    ASSERT_EQ(queries.size(), groups.size());
    size_t first = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        ASSERT_EQ(queries[g].blocks.size(), 32u);
        for (const auto& block : queries[g].blocks) {
            EXPECT_EQ(block->itemCount, groups[g]);
            EXPECT_EQ(block->rank, 32u);
            EXPECT_EQ(block->showDim, 1000u);
        }
        // The last block holds entries 992 .. 999 of each vector of the group.
        const auto decoded = engineDecrypt(k.context, k.sk, *queries[g].blocks[31], kScale);
        // Vector s of the group fills positions s * 32 to s * 32 + 31.
        for (size_t s = 0; s < groups[g]; ++s)
            for (size_t t = 0; t < 32; ++t)
                ASSERT_NEAR(decoded[s * 32 + t], 992 + t < 1000 ? batch[first + s][992 + t] : 0.0, kTolerance);
        // Positions after the group's last slot stay zero.
        for (size_t pos = groups[g] * 32; pos < 4096; ++pos) ASSERT_NEAR(decoded[pos], 0.0, kTolerance);
        first += groups[g];
    }
}

TEST(EncryptTest, FullGroupPacksEachVectorIntoItsSlotOfEveryBlock) {
    const auto k = KeyedContext::make(EvalMode::BLOCKED, 1024);
    std::vector<std::vector<float>> batch;
    // 128 vectors of 32 positions each fill all 4096 positions of a block, so they form one group.
    for (unsigned i = 0; i < 128; ++i) batch.push_back(sampleVector(1024, i));
    batch[127].resize(100); // a shorter vector is zero-padded
    const auto queries = k.encryptor()->encrypt(batch, EncodeType::ITEM, true, std::nullopt);
    ASSERT_EQ(queries.size(), 1u);
    ASSERT_EQ(queries[0].blocks.size(), 32u);
    EXPECT_EQ(queries[0].blocks[0]->itemCount, 128u);
    for (const size_t j : {size_t{0}, size_t{3}, size_t{31}}) {
        const auto decoded = engineDecrypt(k.context, k.sk, *queries[0].blocks[j], kScale);
        for (size_t s = 0; s < 128; ++s)
            for (size_t t = 0; t < 32; ++t) {
                // Block j holds indices j * 32 to j * 32 + 31 of every vector. Vector 127 is zero
                // from index 100 on.
                const size_t index = j * 32 + t;
                const double expected = index < batch[s].size() ? batch[s][index] : 0.0;
                ASSERT_NEAR(decoded[s * 32 + t], expected, kTolerance) << "block " << j << " slot " << s;
            }
    }
}

TEST(EncryptTest, FlatBatchGivesOneQueryPerVector) {
    const auto k = KeyedContext::make(EvalMode::FLAT, 64);
    const std::vector<std::vector<float>> batch = {sampleVector(64, 1), sampleVector(10, 2), sampleVector(64, 3)};
    const auto queries = k.encryptor()->encrypt(batch, EncodeType::QUERY, false, std::nullopt);
    ASSERT_EQ(queries.size(), 3u);
    // In a FLAT batch each query's rank is its own vector's length, not the first one's.
    EXPECT_EQ(queries[1].blocks.at(0)->rank, 10u);
    const auto decoded = engineDecrypt(k.context, k.sk, *queries[1].blocks[0], kScale);
    // The 10-value query runs backwards from position 15, so value i sits at 15 - i.
    for (size_t i = 0; i < 10; ++i) EXPECT_NEAR(decoded[15 - i], batch[1][i], kTolerance);
}

TEST(EncryptTest, KeyFromAShortStreamIsRefusedAndTheOldKeyStays) {
    const auto first = KeyedContext::make(EvalMode::FLAT, 32, 1);
    const auto second = KeyedContext::make(EvalMode::FLAT, 32, 2);
    std::stringstream full;
    second.pack->getEncKeyBuffer(full);
    const std::string bytes = full.str();
    // The complete stream length the truncated copies below are cut from.
    ASSERT_EQ(bytes.size(), 131073u);

    const auto values = sampleVector(32);
    auto fresh = makeEncryptor(first.context, seedOf(4));
    std::istringstream truncated(bytes.substr(0, 100000));
    // An encryptor with no key stays without one after a failed load, so encrypt still fails.
    EXPECT_THROW(fresh->loadEncKey(truncated), KeyNotLoadedError);
    EXPECT_THROW(fresh->encrypt(span<const float>(values), EncodeType::ITEM, false, {}), EncryptionError);

    auto loaded = first.encryptor();
    std::istringstream truncatedAgain(bytes.substr(0, 65537));
    // A failed load must not replace a key that is already loaded.
    EXPECT_THROW(loaded->loadEncKey(truncatedAgain), KeyNotLoadedError);
    Query query = loaded->encrypt(span<const float>(values), EncodeType::ITEM, false, {});
    auto decoded = engineDecrypt(first.context, first.sk, *query.blocks[0], kScale);
    EXPECT_NEAR(decoded[5], values[5], kTolerance) << "the first key must still be in use";

    std::istringstream complete(bytes);
    loaded->loadEncKey(complete);
    query = loaded->encrypt(span<const float>(values), EncodeType::ITEM, false, {});
    // After a complete load the output decrypts only under the second secret key.
    decoded = engineDecrypt(first.context, second.sk, *query.blocks[0], kScale);
    EXPECT_NEAR(decoded[5], values[5], kTolerance) << "the streamed key replaces the first";
}

TEST(EncryptTest, KeySourcesAreCheckedAndReplaceTheKey) {
    const auto first = KeyedContext::make(EvalMode::FLAT, 32, 1);
    const auto second = KeyedContext::make(EvalMode::FLAT, 32, 2);
    auto encryptor = first.encryptor();
    // The message names the path and the system error.
    expectError<FileNotFoundError>([&] { encryptor->loadEncKey(std::string("/nonexistent/EncKey.bin")); },
                                   "[FileNotFoundError] Failed to load encryption key from file "
                                   "/nonexistent/EncKey.bin: No such file or directory");
    EXPECT_THROW(makeEncryptor(first.context, std::string("/nonexistent/EncKey.bin"), seedOf(1)), FileNotFoundError);
    // An empty pack pointer is refused with a logic_error at construction.
    expectError<std::logic_error>([&] { makeEncryptor(first.context, std::shared_ptr<IKeyPack>{}, seedOf(1)); },
                                  "EncryptorImpl::loadEncKey: KeyPack is not KeyPackData");

    const auto values = sampleVector(32);
    // Encrypting with a pack also loads that pack's key, as the next call shows.
    encryptor->encrypt(span<const float>(values), second.pack, EncodeType::ITEM, false, std::nullopt);
    const Query later = encryptor->encrypt(span<const float>(values), EncodeType::ITEM, false, std::nullopt);
    const auto decoded = engineDecrypt(first.context, second.sk, *later.blocks[0], kScale);
    EXPECT_NEAR(decoded[7], values[7], kTolerance) << "the pack's key stays loaded for later calls";

    // A pack without an encryption key leaves the encryptor without one.
    auto emptyPack = std::make_shared<KeyPackData>(first.context);
    EXPECT_THROW(encryptor->encrypt(span<const float>(values), emptyPack, EncodeType::ITEM, false, std::nullopt),
                 EncryptionError);
    // Later calls fail too, because the first pack's key is gone.
    EXPECT_THROW(encryptor->encrypt(span<const float>(values), EncodeType::ITEM, false, {}), EncryptionError);
}

TEST(EncryptTest, SeededEncryptorsAreReproducible) {
    const auto k = KeyedContext::make(EvalMode::BLOCKED, 64);
    const std::vector<std::vector<float>> batch = {sampleVector(64, 1), sampleVector(64, 2)};
    const auto a = k.encryptor(5)->encrypt(batch, EncodeType::ITEM, true, std::nullopt);
    const auto b = k.encryptor(5)->encrypt(batch, EncodeType::ITEM, true, std::nullopt);
    const auto c = k.encryptor(6)->encrypt(batch, EncodeType::ITEM, true, std::nullopt);
    // Two 64-value vectors form groups of 1 and 1, as in the ten-vector packing above.
    ASSERT_EQ(a.size(), 2u); // groups of 1 and 1
    EXPECT_EQ(a[0].blocks[1]->getPoly(0, 1), b[0].blocks[1]->getPoly(0, 1));
    // Block 1's P residue is equal under the same seed and differs under another seed.
    EXPECT_NE(a[0].blocks[1]->getPoly(0, 1), c[0].blocks[1]->getPoly(0, 1));
}

TEST(EncryptTest, SeveralSecretKeysShareOneUniformPolynomial) {
    const auto context =
        detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, 100, EvalMode::BLOCKED_SHARED_A, {});
    auto generator = makeKeyGenerator(context, seedOf(8));
    const std::vector<SecretKey> keys = {generator->genSecKey(std::nullopt), generator->genSecKey(std::nullopt),
                                         generator->genSecKey(std::nullopt)};
    // The joint secret is the coefficient-wise sum of the keys.
    std::vector<int> joint(4096, 0);
    for (const auto& key : keys)
        for (size_t i = 0; i < 4096; ++i) joint[i] += static_cast<int>(key->coeffs[i]);
    const SecretKey jointKey = generator->genSecKey(joint.data());

    auto encryptor = makeEncryptor(context, seedOf(5));
    const auto values = sampleVector(100);
    for (const bool level : {false, true}) {
        const Query query = encryptor->encrypt(span<const float>(values), keys, EncodeType::QUERY, level, {});
        ASSERT_EQ(query.blocks.size(), 4u);
        for (size_t b = 0; b < 4; ++b) {
            const auto decoded = engineDecrypt(context, jointKey, *query.blocks[b], kScale);
            for (size_t pos = 0; pos < 32; ++pos) {
                // QUERY blocks run backwards, so position pos of block b holds index b * 32 + 31 -
                // pos.
                const size_t index = b * 32 + 31 - pos;
                ASSERT_NEAR(decoded[pos], index < 100 ? values[index] : 0.0, kTolerance) << b << ":" << pos;
            }
            const auto single = engineDecrypt(context, keys[0], *query.blocks[b], kScale);
            // Position 31 holds value b * 32; with one key it must be off by more than 1.
            EXPECT_GT(std::fabs(single[31] - values[b * 32]), 1.0) << "one key alone must not decrypt";
        }
    }

    const auto flat = KeyedContext::make(EvalMode::FLAT, 16);
    // The multi-key overload is refused outside BLOCKED_SHARED_A.
    expectError<InvalidAccessError>(
        [&] { flat.encryptor()->encrypt(span<const float>(values), keys, EncodeType::ITEM, false, {}); },
        "[InvalidAccessError] Inappropriate API usage");
    // An empty key list is refused.
    EXPECT_THROW(encryptor->encrypt(span<const float>(values), std::vector<SecretKey>{}, EncodeType::ITEM, false, {}),
                 InvalidInputError);
    const auto otherPreset = KeyedContext::make(EvalMode::FLAT, 16, 1, ParameterPreset::QF0);
    // Keys from different presets cannot be mixed.
    EXPECT_THROW(encryptor->encrypt(span<const float>(values), {keys[0], otherPreset.sk}, EncodeType::ITEM, false, {}),
                 InvalidInputError);
}

} // namespace
} // namespace zok::detail
