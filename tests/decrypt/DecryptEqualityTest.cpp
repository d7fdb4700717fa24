#include "core/SimdTestSupport.hpp"
#include "decrypt/CoefficientDecoding.hpp"
#include "decrypt/DecryptorImpl.hpp"
#include "decrypt/ResultFixture.hpp"
#include "encrypt/CryptFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

using zok::test::KeyedContext;
using zok::test::resultOf;
using zok::test::sampleVector;

namespace zok::detail {
namespace {

using u128 = unsigned __int128;

// What the engine decrypts the block to, each value rounded to float; in item
// order of padRank (4096: coefficient order).
std::vector<float> engineFloats(const KeyedContext& k, IQuery& block, double scale, uint64_t padRank) {
    const std::vector<double> coeffs = test::engineDecrypt(k.context, k.sk, block, scale);
    const uint64_t shifts = 4096 / padRank;
    std::vector<float> out(4096);
    // Item i takes coefficient (i % shifts) * padRank + i / shifts. For pad rank 32, shifts is
    // 128, so item 1 reads coefficient 32 and item 128 reads coefficient 1. For pad rank 4096,
    // shifts is 1 and the order is unchanged.
    for (uint64_t i = 0; i < 4096; ++i) out[i] = static_cast<float>(coeffs[(i % shifts) * padRank + i / shifts]);
    return out;
}

// A ciphertext block whose residues are uniform: it decrypts to values spread over the whole centred range.
std::shared_ptr<IQuery> randomBlock(const KeyedContext& k, bool level, uint64_t seed) {
    // A real encryption gives a block of the right shape and level; every residue is overwritten
    // below.
    const auto values = sampleVector(8);
    auto block = k.encryptor()->encrypt(span<const float>(values), EncodeType::ITEM, level, {}).blocks[0];
    std::mt19937_64 rng(seed);
    // Index 0 is Q and index 1 is P. A level-false block carries only the Q polynomials, so the
    // prime loop stops at one.
    const uint64_t primes[] = {k.context->getParam()->getPrimeQ(), k.context->getParam()->getPrimeP()};
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime < (level ? 2 : 1); ++prime)
            for (auto& r : block->getPoly(poly, prime)) r = rng() % primes[prime];
    return block;
}

using DecryptorEqualsTheEngine = test::SimdLevelTest;

TEST_P(DecryptorEqualsTheEngine, ResultsGiveTheSameFloatsInEveryOrder) {
    struct Case {
        ParameterPreset preset;
        EvalMode mode;
        unsigned long dim; // pad ranks 32, 128 and 4096
    };
    const Case cases[] = {{ParameterPreset::IP0, EvalMode::BLOCKED, 1024},
                          {ParameterPreset::QF1, EvalMode::FLAT, 100},
                          {ParameterPreset::IP0, EvalMode::FLAT, 4096}};
    for (const Case& c : cases) {
        const auto k = KeyedContext::make(c.mode, c.dim, 3, c.preset);
        const auto decryptor = makeDecryptor(k.context);
        const uint64_t padRank = k.context->getPadRank();
        for (const bool level : {false, true}) {
            const auto values = sampleVector(c.dim, 5);
            const auto encrypted = k.encryptor()->encrypt(span<const float>(values), EncodeType::ITEM, level, {});
            // A random block and a genuine ciphertext, so both the full centred range and
            // realistic small values are compared.
            const std::vector<std::shared_ptr<IQuery>> blocks = {randomBlock(k, level, c.dim), encrypted.blocks[0]};
            // 8192 output values: 4096 for each of the two ciphertexts.
            const auto result = *getImpl(resultOf(blocks, 8192));
            for (const bool isScore : {true, false})
                for (const std::optional<double> scale :
                     {std::optional<double>{}, std::optional<double>{1.0}, std::optional<double>{3e6}}) {
                    SCOPED_TRACE(testing::Message() << "pad rank " << padRank << " level " << level << " score "
                                                    << isScore << " scale " << scale.value_or(0.0));
                    // Without a scale, the test expects the decryptor to divide scores by 2^50 and
                    // other values by 2^25.
                    const double divisor = scale ? *scale : std::ldexp(1.0, isScore ? 50 : 25);
                    const std::vector<float> got = decryptor->decrypt(result, k.sk, isScore, scale);
                    ASSERT_EQ(got.size(), 8192u);
                    for (size_t b = 0; b < blocks.size(); ++b) {
                        // Scores follow the pad rank's item order; non-scores pass 4096, which
                        // keeps coefficient order.
                        const auto expected = engineFloats(k, *blocks[b], divisor, isScore ? padRank : 4096);
                        // Ciphertext b fills the output slice [4096 * b, 4096 * b + 4096).
                        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin() + 4096 * b))
                            << "ciphertext " << b;
                    }
                }
        }
    }
}

TEST_P(DecryptorEqualsTheEngine, QueriesGiveTheSameFloats) {
    const auto k = KeyedContext::make(EvalMode::FLAT, 4096);
    const auto decryptor = makeDecryptor(k.context);
    for (const bool level : {false, true}) {
        Query query;
        query.blocks = {randomBlock(k, level, 11)};
        // Rank and showDim of 4096 make the query window cover every coefficient.
        query.blocks[0]->rank = query.blocks[0]->showDim = 4096;
        EXPECT_EQ(decryptor->decrypt(query, k.sk, 1.0), engineFloats(k, *query.blocks[0], 1.0, 4096))
            << "level " << level;
    }
}

// Long results take other products (Shoup forms of s); every ciphertext still decrypts as it does alone.
TEST_P(DecryptorEqualsTheEngine, LongResultsGiveTheFloatsOfEachCiphertextAlone) {
    const auto k = KeyedContext::make(EvalMode::BLOCKED, 1024);
    const auto decryptor = makeDecryptor(k.context);
    for (const bool level : {false, true}) {
        std::vector<std::shared_ptr<IQuery>> blocks;
        // Forty blocks give a result of 40 * 4096 values, long enough for the other product path.
        for (uint64_t b = 0; b < 40; ++b) blocks.push_back(randomBlock(k, level, 100 + b));
        const auto edge = blocks.back();
        const uint64_t primes[] = {k.context->getParam()->getPrimeQ(), k.context->getParam()->getPrimeP()};
        for (int poly = 0; poly < 2; ++poly)
            for (int prime = 0; prime < (level ? 2 : 1); ++prime) {
                auto& residues = edge->getPoly(poly, prime);
                // The first 64 residues alternate between 0 and prime - 1, the two ends of each
                // prime's range, in both polynomials.
                for (uint64_t i = 0; i < 64; ++i) residues[i] = i % 2 == 0 ? 0 : primes[prime] - 1;
            }
        const std::vector<float> got = decryptor->decrypt(*getImpl(resultOf(blocks, 40 * 4096)), k.sk, true, {});
        for (uint64_t b = 0; b < blocks.size(); ++b) {
            // Each block alone must give exactly its slice of the long decryption.
            const std::vector<float> alone = decryptor->decrypt(*getImpl(resultOf({blocks[b]}, 4096)), k.sk, true, {});
            ASSERT_TRUE(std::equal(alone.begin(), alone.end(), got.begin() + 4096 * b))
                << "level " << level << " ciphertext " << b;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, DecryptorEqualsTheEngine, testing::ValuesIn(test::kAllLevels), test::levelName);

TEST(CoefficientDecoding, WideIntegersRoundToDoubleAsTheCompilerDoes) {
    const u128 one = 1;
    std::vector<u128> cases = {0, 1, (one << 53) - 1, (one << 53) + 1, (one << 64) - 1, one << 64, (one << 64) + 1,
                               // ulp 2^12 at 2^64: below, at and above the tie, the last with a shifted-out bit
                               (one << 64) + (one << 11) - 1, (one << 64) + (one << 11), (one << 64) + (one << 11) + 1,
                               (one << 64) + 3 * (one << 11), ~u128{0}, (one << 127) + (one << 74),
                               (one << 127) + (one << 74) + 1};
    std::mt19937_64 rng(7);
    for (int bits = 1; bits <= 128; ++bits)
        for (int i = 0; i < 64; ++i) {
            // Up to `bits` significant bits, taken from the top of a random 128-bit value.
            const u128 x = (u128{rng()} << 64 | rng()) >> (128 - bits);
            // Every other value is made a tie: exactly half an ulp above a double.
            const int ulp = bits > 53 ? bits - 53 : 0;
            // When ulp > 0, the low ulp bits are cleared and bit ulp - 1 is set. For bits = 60
            // this gives ulp = 7, a multiple of 2^7 plus 2^6, which is a tie when bit 59 is set.
            // Up to 53 bits every value is exact, so no tie is made.
            cases.push_back(i % 2 == 0 || ulp == 0 ? x : (x >> ulp << ulp) | (one << (ulp - 1)));
        }
    for (const u128 x : cases)
        ASSERT_EQ(toDouble(x), static_cast<double>(x))
            << "x = " << static_cast<uint64_t>(x >> 64) << " * 2^64 + " << static_cast<uint64_t>(x);
}

} // namespace
} // namespace zok::detail
