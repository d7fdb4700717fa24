/*
 * Exercises the public Encryptor wrapper over detail contexts. It covers where the encryption key
 * comes from, batch encoding with and without joining into one Query, and encryptBulk against
 * batch encrypt. Results are checked in two ways: by decrypting a block with the fixture's secret
 * key through engineDecrypt at kScale, or by comparing raw polynomials between two encryptors
 * seeded alike.
 */
#include "encrypt/CryptFixture.hpp"

#include "keys/KeyFixtures.hpp"
#include "keys/TempDir.hpp"

#include <zok/Encryptor.hpp>
#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace zok;
using zok::test::engineDecrypt;
using zok::test::KeyedContext;
using zok::test::sampleVector;
using zok::test::seedOf;

namespace {

// The scale passed to engineDecrypt when reading results back.
constexpr double kScale = 33554432.0;

// Wraps a new shared copy of the detail context in a public Context.
Context publicContext(const detail::Context& context) { return Context(std::make_shared<detail::Context>(context)); }

// Reaches the detail Query behind a public Query so its blocks can be read.
const detail::Query& implOf(const Query& query) { return *getImpl(query); }

// An encryptor built without a key must refuse to encrypt. One built from a KeyPack or from a
// saved key file must encrypt so that slot 3 decrypts back within 1e-4.
TEST(PublicEncryptorTest, KeyComesFromThePackOrTheFile) {
    const auto k = KeyedContext::make(EvalMode::FLAT, 32);
    const Context context = publicContext(k.context);
    const auto values = sampleVector(32);

    expectError<EncryptionError>([&] { makeEncryptor(context).encrypt(values, EncodeType::ITEM, 0); },
                                 "[EncryptionError] Encryption key is not loaded for encryption");
    // Level 1 is requested here, and getLevel must report it.
    const Query fromPack = makeEncryptor(context, KeyPack(k.pack)).encrypt(values, EncodeType::ITEM, 1);
    EXPECT_EQ(fromPack.getLevel(), 1u);
    EXPECT_NEAR(engineDecrypt(k.context, k.sk, *implOf(fromPack).blocks[0], kScale)[3], values[3], 1e-4);

    TempDir dir;
    const std::string path = dir.file("EncKey.bin");
    k.pack->saveEncKeyFile(path);
    const Query fromFile = makeEncryptor(context, path).encrypt(values, EncodeType::ITEM, 0);
    EXPECT_NEAR(engineDecrypt(k.context, k.sk, *implOf(fromFile).blocks[0], kScale)[3], values[3], 1e-4);
    // The key path is given per call. QUERY reverses the 32 values, so value 3 decrypts at slot 31
    // - 3.
    const Query viaPath = makeEncryptor(context).encrypt(values, path, EncodeType::QUERY, 0, std::nullopt);
    EXPECT_NEAR(engineDecrypt(k.context, k.sk, *implOf(viaPath).blocks[0], kScale)[31 - 3], values[3], 1e-4);

    // A missing key file, a null context and an encryptor holding a null pointer each throw.
    EXPECT_THROW(makeEncryptor(context, std::string("/nonexistent/EncKey.bin")), FileNotFoundError);
    EXPECT_THROW(makeEncryptor(Context(nullptr)), InvalidInputError);
    EXPECT_THROW(Encryptor(nullptr).encrypt(values, EncodeType::ITEM, 0), InvalidInputError);
}

// BLOCKED with dimension 100 gives 4 blocks per vector.
TEST(PublicEncryptorTest, BatchEncodeWithoutScaleGivesOneQueryPerVector) {
    const auto k = KeyedContext::make(EvalMode::BLOCKED, 100);
    Encryptor encryptor = makeEncryptor(publicContext(k.context));
    const std::vector<std::vector<float>> batch = {sampleVector(100, 1), sampleVector(100, 2)};
    const std::vector<Query> perVector = encryptor.encode(batch, EncodeType::ITEM, 0);
    ASSERT_EQ(perVector.size(), 2u);
    EXPECT_EQ(perVector[1].size(), 4u);
    // An empty optional scale selects the overload that returns one joined Query. Its 8 blocks
    // hold the vectors back to back, so block 5 is block 1 of the second vector.
    const Query joined = encryptor.encode(batch, EncodeType::ITEM, 0, std::optional<float>{});
    EXPECT_EQ(joined.size(), 8u);
    EXPECT_EQ(implOf(joined).blocks[5]->getPoly(0, 0), implOf(perVector[1]).blocks[1]->getPoly(0, 0));
}

TEST(PublicEncryptorTest, EncryptBulkMatchesBatchEncrypt) {
    const auto k = KeyedContext::make(EvalMode::BLOCKED, 128);
    // Every encryptor made here uses seed 11, so both runs draw the same randomness and their
    // polynomials can be compared exactly.
    auto seeded = [&] { return Encryptor(k.encryptor(11)); };
    std::vector<std::vector<float>> batch;
    for (unsigned i = 0; i < 5; ++i) batch.push_back(sampleVector(128, i));
    Encryptor a = seeded();
    const std::vector<Query> bulk = a.encryptBulk(batch, EncodeType::ITEM, 1);
    const std::vector<Query> plain = seeded().encrypt(batch, EncodeType::ITEM, 1);
    ASSERT_EQ(bulk.size(), 3u); // groups of 1, 2, 2
    ASSERT_EQ(plain.size(), bulk.size());
    for (size_t q = 0; q < bulk.size(); ++q) {
        ASSERT_EQ(bulk[q].size(), plain[q].size());
        EXPECT_EQ(bulk[q].getSingleQuery(0).getItemCount(), plain[q].getSingleQuery(0).getItemCount());
        // Both polynomials are compared at both primes for every block.
        for (size_t b = 0; b < bulk[q].size(); ++b)
            for (const auto& [poly, prime] : {std::pair{0, 0}, {0, 1}, {1, 0}, {1, 1}})
                ASSERT_EQ(implOf(bulk[q]).blocks[b]->getPoly(poly, prime),
                          implOf(plain[q]).blocks[b]->getPoly(poly, prime));
    }
}

} // namespace
