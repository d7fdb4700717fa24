/*
 * Runs public Encryptor and Decryptor round trips through byte serialization for each mode, level
 * and dimension. It also checks the following: a server-style ciphertext-times-plaintext product
 * decrypts to the inner product; score decryption reorders coefficients and picks a default scale;
 * a secret key can be read from a file path. The helpers wrap detail objects from KeyedContext
 * into public handles, and they pass queries and results through a stringstream so that the
 * serialized form is what gets decrypted.
 */
#include "decrypt/ResultFixture.hpp"
#include "encrypt/CryptFixture.hpp"

#include "keys/TempDir.hpp"

#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <tuple>

using namespace zok;
using zok::test::KeyedContext;
using zok::test::resultOf;
using zok::test::sampleVector;

namespace {

// Wraps the detail context and key in public handles so the public factories and decrypt overloads
// can take them.
Context publicContext(const detail::Context& context) { return Context(std::make_shared<detail::Context>(context)); }
SecretKey publicKey(const detail::SecretKey& key) { return SecretKey(std::make_shared<detail::SecretKey>(key)); }

// Serializing and reading back means every check below runs on what deserializeFrom rebuilds.
Query throughBytes(const Query& query) {
    std::stringstream bytes;
    Query::serializeTo(query, bytes);
    return Query::deserializeFrom(bytes);
}

SearchResult throughBytes(const SearchResult& result) {
    std::stringstream bytes;
    SearchResult::serializeTo(result, bytes);
    return SearchResult::deserializeFrom(bytes);
}

// Largest distance between the decrypted output and the vector followed by zeros.
double maxError(const Message& out, const std::vector<float>& values) {
    double worst = 0.0;
    Message copy = out;
    for (size_t i = 0; i < copy.size(); ++i)
        worst = std::max(worst, std::fabs(double(copy[i]) - (i < values.size() ? values[i] : 0.0)));
    return worst;
}

using Case = std::tuple<EvalMode, int, unsigned long>;

// Each case is (mode, level, dimension); level is passed to encrypt as an int and compared as
// unsigned long.
class RoundTripTest : public testing::TestWithParam<Case> {};

TEST_P(RoundTripTest, EncryptSerializeDeserializeDecrypt) {
    const auto [mode, level, dim] = GetParam();
    const auto k = KeyedContext::make(mode, dim);
    const Context context = publicContext(k.context);
    const Encryptor encryptor = makeEncryptor(context, KeyPack(k.pack));
    const Decryptor decryptor = makeDecryptor(context);
    const auto values = sampleVector(dim);
    for (const EncodeType type : {EncodeType::QUERY, EncodeType::ITEM}) {
        // Both encode types go through the same encryptor and the byte round trip.
        const Query query = throughBytes(encryptor.encrypt(values, type, level));
        EXPECT_EQ(query.getLevel(), static_cast<unsigned long>(level));
        const Message out = decryptor.decrypt(query, publicKey(k.sk), std::nullopt);
        // The output always has the ring degree of 4096 values, whatever the dimension.
        ASSERT_EQ(out.size(), 4096u);
        EXPECT_LT(maxError(out, values), 1e-4) << "type " << int(type);
    }
}

// Gives 2 modes times 2 levels times 4 dimensions, 16 cases. Dimension 4096 fills the whole ring.
INSTANTIATE_TEST_SUITE_P(BlockAndFlat, RoundTripTest,
                         testing::Combine(testing::Values(EvalMode::FLAT, EvalMode::BLOCKED), testing::Values(0, 1),
                                          testing::Values(5ul, 100ul, 1000ul, 4096ul)));

TEST(InnerProductTest, ServerProductDecryptsToTheInnerProductAtTheWindowEnd) {
    // true means level 1, where the ciphertext and plaintext also carry P residues that must be
    // multiplied too.
    for (const bool level : {false, true}) {
        const auto k = KeyedContext::make(EvalMode::FLAT, 100);
        const auto query = sampleVector(100, 1);
        const auto item = sampleVector(100, 2);
        auto encryptor = k.encryptor();
        const detail::Query cipher = encryptor->encrypt(span<const float>(query), EncodeType::QUERY, level, {});
        const detail::Query plain = encryptor->encode(span<const float>(item), EncodeType::ITEM, level, {});

        // What a server does: the query ciphertext times the item plaintext, pointwise in NTT form.
        detail::IQuery& ct = *cipher.blocks[0];
        const detail::IQuery& pt = *plain.blocks[0];
        for (int poly = 0; poly < 2; ++poly) {
            // Both ciphertext polynomials are multiplied in place by the plaintext's single
            // polynomial, prime by prime.
            k.context->multModQ(ct.getPoly(poly, 0), pt.getPoly(0, 0), ct.getPoly(poly, 0));
            if (level) k.context->multModP(ct.getPoly(poly, 1), pt.getPoly(0, 1), ct.getPoly(poly, 1));
        }
        const SearchResult result = throughBytes(resultOf(cipher.blocks, 1));

        double expected = 0.0;
        for (size_t i = 0; i < 100; ++i) expected += double(query[i]) * item[i];
        Message out =
            makeDecryptor(publicContext(k.context)).decrypt(result, publicKey(k.sk), false, std::ldexp(1.0, 50));
        ASSERT_EQ(out.size(), 4096u);
        EXPECT_NEAR(out[127], expected, 1e-3) << "level " << level; // p - 1 with p = 128
    }
}

TEST(ScoreOrderTest, ItemsComeFromCoefficientsInTheShiftOrder) {
    // FLAT dimension 32: pad rank R = 32, shift count S = 128.
    const auto k = KeyedContext::make(EvalMode::FLAT, 32);
    const auto coefficients = sampleVector(4096, 3);
    const detail::Query cipher = k.encryptor()->encrypt(span<const float>(coefficients), EncodeType::ITEM, false, {});
    const SearchResult result = resultOf(cipher.blocks, 4096);
    const Decryptor decryptor = makeDecryptor(publicContext(k.context));

    // true asks for shift order at scale 2^25, which matches how the item was encrypted.
    Message scores = decryptor.decrypt(result, publicKey(k.sk), true, std::ldexp(1.0, 25));
    ASSERT_EQ(scores.size(), 4096u);
    EXPECT_NEAR(scores[1], coefficients[32], 1e-4);
    EXPECT_NEAR(scores[128], coefficients[1], 1e-4);
    EXPECT_NEAR(scores[4095], coefficients[4095], 1e-4);
    // Output i comes from coefficient (i % 128) * 32 + i / 128. For example, i = 1 gives 32, i =
    // 128 gives 1, and i = 4095 gives 127 * 32 + 31 = 4095.
    for (size_t i = 0; i < 4096; ++i) ASSERT_NEAR(scores[i], coefficients[(i % 128) * 32 + i / 128], 1e-4) << i;

    // Natural order maps output i straight to coefficient i.
    Message natural = decryptor.decrypt(result, publicKey(k.sk), false, std::ldexp(1.0, 25));
    for (size_t i = 0; i < 4096; ++i) ASSERT_NEAR(natural[i], coefficients[i], 1e-4) << i;
}

TEST(ScoreOrderTest, ScoresUseTwiceTheScaleByDefault) {
    const auto k = KeyedContext::make(EvalMode::FLAT, 4096);
    const auto values = sampleVector(4096, 4);
    // The item is encrypted at scale 2^50, so a correct default for scores must divide by 2^50.
    const detail::Query cipher =
        k.encryptor()->encrypt(span<const float>(values), EncodeType::ITEM, true, float(std::ldexp(1.0, 50)));
    // Two ring ciphertexts: the output has 8192 values whatever the item count says.
    const SearchResult result = resultOf({cipher.blocks[0], cipher.blocks[0]}, 10);
    const Decryptor decryptor = makeDecryptor(publicContext(k.context));

    // The default arguments must match score order with no scale given.
    Message byDefault = decryptor.decrypt(result, publicKey(k.sk));
    Message explicitScore = decryptor.decrypt(result, publicKey(k.sk), true, std::nullopt);
    ASSERT_EQ(byDefault.size(), 8192u);
    ASSERT_EQ(explicitScore.size(), 8192u);
    for (size_t i = 0; i < 8192; ++i) {
        ASSERT_EQ(byDefault[i], explicitScore[i]);
        ASSERT_NEAR(byDefault[i], values[i % 4096], 1e-4) << i; // pad rank 4096: S = 1, natural order
    }
    // In natural order the default divides only by 2^25, leaving a factor of 2^25 on the value.
    Message plainScale = decryptor.decrypt(result, publicKey(k.sk), false, std::nullopt);
    EXPECT_NEAR(plainScale[9] / std::ldexp(1.0, 25), values[9], 1e-4);
    // A scale of 1.0 leaves the full 2^50 on the value.
    Message unscaled = decryptor.decrypt(result, publicKey(k.sk), false, 1.0);
    EXPECT_NEAR(unscaled[9] / std::ldexp(1.0, 50), values[9], 1e-4);
}

TEST(KeyPathTest, DecryptsWithTheKeyFromAFile) {
    // QF1 preset in BLOCKED mode; dimension 100 gives four blocks.
    const auto k = KeyedContext::make(EvalMode::BLOCKED, 100, 1, ParameterPreset::QF1);
    TempDir dir;
    const std::string path = dir.file("SecKey.bin");
    k.sk->saveSecKey(path);
    const auto values = sampleVector(100);
    const detail::Query cipher = k.encryptor()->encrypt(span<const float>(values), EncodeType::QUERY, true, {});
    const Query query(std::make_shared<detail::Query>(cipher));
    const Decryptor decryptor = makeDecryptor(publicContext(k.context));

    // The path overload reads the key saved above.
    EXPECT_LT(maxError(decryptor.decrypt(query, path, std::nullopt), values), 1e-4);
    EXPECT_LT(maxError(decryptor.decrypt(0, query, publicKey(k.sk), std::nullopt), values), 1e-4);
    const Message scores = decryptor.decrypt(resultOf(cipher.blocks, 1), path, false, std::ldexp(1.0, 25));
    // Four blocks give four ring ciphertexts of 4096 values each.
    EXPECT_EQ(scores.size(), 4096u * 4);
    // A missing key file must raise FileNotFoundError, not some other error.
    EXPECT_THROW(decryptor.decrypt(query, dir.file("missing.bin"), std::nullopt), FileNotFoundError);
}

} // namespace
