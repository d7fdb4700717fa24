/*
 * Checks the plaintext layout that Encryptor::encode produces in each mode, by comparing residues
 * with referenceResidue. The cases cover MM rounding, the reversed FLAT query window, BLOCKED
 * splitting into 32-wide blocks, recorded scale exponents, refused inputs, the 128-bit SERIALIZED
 * blocks of shared-A mode, and batch encoding. The fixture keeps the context made by encryptorFor,
 * so q(), p() and coefficients() read the primes and transforms of the last mode built.
 */
#include "encrypt/CryptFixture.hpp"
#include "encrypt/ReferenceRounding.hpp"

#include "keys/KeyFixtures.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using zok::test::sampleVector;
using zok::test::seedOf;

namespace zok::detail {
namespace {

constexpr double kDefaultScale = 33554432.0; // 2^25

using test::referenceResidue;

class EncodeTest : public testing::Test {
protected:
    // The encryptor has only a seed and no key pack; encode does not need one. Each call replaces
    // the stored context.
    std::shared_ptr<Encryptor> encryptorFor(EvalMode mode, unsigned long dim = 100) {
        context = detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, dim, mode, std::nullopt);
        return makeEncryptor(context, seedOf(3));
    }
    // Reads the stored context, so encryptorFor must have been called first.
    uint64_t q() const { return context->getParam()->getPrimeQ(); }
    uint64_t p() const { return context->getParam()->getPrimeP(); }

    // Coefficient form of one residue array of an encoded block.
    Poly coefficients(IQuery& block, int prime) const {
        // Encoded FLAT and BLOCKED residues are kept in NTT form. The inverse transform for the
        // matching prime returns them to coefficients.
        Poly a = block.getPoly(0, prime);
        if (prime == 0)
            context->inttModQ(a);
        else
            context->inttModP(a);
        return a;
    }

    Context context;
};

TEST_F(EncodeTest, MatrixModeRoundsHalfAwayFromZeroInCoefficientForm) {
    auto encryptor = encryptorFor(EvalMode::MM, 8);
    const std::vector<float> values = {0.5f, -0.5f, 1.0f, -1.0f, 0.0f, 3.75f, -2500.125f, 1e-9f};
    const Query query = encryptor->encode(span<const float>(values), EncodeType::QUERY, true, std::nullopt);
    ASSERT_EQ(query.blocks.size(), 1u);
    IQuery& block = *query.blocks[0];
    EXPECT_EQ(block.getDataType(), DataType::PLAIN);
    EXPECT_EQ(block.level, 1u);
    // Header: rank 8, showDim 8, itemCount 1, and scaleBits 25 for the default 2^25 scale.
    test::expectHeader(block, 8, 8, 1, 25, EncodeType::QUERY);

    // MM residues are compared directly, with no inverse transform.
    const Poly& resQ = block.getPoly(0, 0);
    const Poly& resP = block.getPoly(0, 1);
    // 0.5 * 2^25 = 16777216. The negative values appear as the modulus minus that amount.
    EXPECT_EQ(resQ[0], 16777216u);
    EXPECT_EQ(resQ[1], q() - 16777216u);
    EXPECT_EQ(resQ[2], 33554432u);
    EXPECT_EQ(resQ[3], q() - 33554432u);
    EXPECT_EQ(resP[1], p() - 16777216u);
    EXPECT_EQ(resP[3], p() - 33554432u);
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(resQ[i], referenceResidue(values[i], kDefaultScale, q())) << i;
        EXPECT_EQ(resP[i], referenceResidue(values[i], kDefaultScale, p())) << i;
    }
    // Every position past the eight inputs is zero in both primes.
    for (size_t i = values.size(); i < 4096; ++i) ASSERT_EQ(resQ[i] | resP[i], 0u) << i;
}

TEST_F(EncodeTest, MatrixModeAcceptsOnlyQueryVectors) {
    auto encryptor = encryptorFor(EvalMode::MM, 8);
    const auto values = sampleVector(8);
    // The message text is checked as well as the type.
    expectError<NotSupportedError>(
        [&] { encryptor->encode(span<const float>(values), EncodeType::ITEM, false, std::nullopt); },
        "[NotSupportedError] Only EncodeType::QUERY is supported for EvalMode::MM.");
}

TEST_F(EncodeTest, FlatQueryEndsAtTheWindowEndInBothResidues) {
    auto encryptor = encryptorFor(EvalMode::FLAT);
    const auto values = sampleVector(100);
    for (const bool level : {false, true}) {
        const Query query = encryptor->encode(span<const float>(values), EncodeType::QUERY, level, std::nullopt);
        ASSERT_EQ(query.blocks.size(), 1u);
        IQuery& block = *query.blocks[0];
        EXPECT_EQ(block.level, level ? 1u : 0u);
        EXPECT_EQ(block.rank, 100u);
        EXPECT_EQ(block.showDim, 100u);
        // Asking for a P residue at level 0 must raise an error, not return data.
        if (!level) EXPECT_THROW(block.getPoly(0, 1), InvalidAccessError) << "level 0 has no P residues";
        for (int prime = 0; prime <= (level ? 1 : 0); ++prime) {
            const uint64_t modulus = prime == 0 ? q() : p();
            const Poly coeffs = coefficients(block, prime);
            for (size_t pos = 0; pos < 4096; ++pos) {
                const uint64_t expected =
                    pos >= 28 && pos <= 127 ? referenceResidue(values[127 - pos], kDefaultScale, modulus) : 0;
                ASSERT_EQ(coeffs[pos], expected) << "prime " << prime << " position " << pos;
            }
        }
    }
}

TEST_F(EncodeTest, BlockedVectorOfHundredGivesFourBlocks) {
    auto encryptor = encryptorFor(EvalMode::BLOCKED);
    const auto values = sampleVector(100);
    for (const EncodeType type : {EncodeType::ITEM, EncodeType::QUERY}) {
        const Query query = encryptor->encode(span<const float>(values), type, false, std::nullopt);
        // 100 values in 32-wide blocks need 4 blocks; the last holds 96 to 99.
        ASSERT_EQ(query.blocks.size(), 4u);
        for (const auto& block : query.blocks) {
            EXPECT_EQ(block->rank, 32u);
            EXPECT_EQ(block->showDim, 100u);
            EXPECT_EQ(block->encodeType, static_cast<uint8_t>(type));
        }
        for (size_t k = 0; k < 4; ++k) {
            const Poly coeffs = coefficients(*query.blocks[k], 0);
            for (size_t pos = 0; pos < 4096; ++pos) {
                // ITEM: value k*32 + pos at pos; QUERY: at 31 - pos within the block's 32 positions.
                const size_t offset = type == EncodeType::ITEM ? pos : 31 - pos;
                const size_t index = k * 32 + offset;
                const bool held = pos < 32 && index < 100;
                const uint64_t expected = held ? referenceResidue(values[index], kDefaultScale, q()) : 0;
                ASSERT_EQ(coeffs[pos], expected) << "block " << k << " position " << pos;
            }
        }
    }
}

TEST_F(EncodeTest, GivenScaleMultipliesAndRecordsItsExponent) {
    auto encryptor = encryptorFor(EvalMode::FLAT);
    const auto values = sampleVector(100);
    const Query query = encryptor->encode(span<const float>(values), EncodeType::ITEM, false, 1000.0f);
    IQuery& block = *query.blocks[0];
    // A scale of 1000 records 9, the whole part of log2(1000) ≈ 9.97, while the coefficients use
    // 1000 itself.
    EXPECT_EQ(block.scaleBits, 9u);
    const Poly coeffs = coefficients(block, 0);
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(coeffs[i], referenceResidue(values[i], 1000.0, q())) << i;
}

TEST_F(EncodeTest, RefusesInputsThatCannotBeEncoded) {
    auto encryptor = encryptorFor(EvalMode::FLAT);
    const std::vector<float> empty;
    // An empty input fails with EncryptionError, unlike the other refusals below.
    expectError<EncryptionError>(
        [&] { encryptor->encode(span<const float>(empty), EncodeType::ITEM, false, std::nullopt); },
        "[EncryptionError] Invalid data type for encryption! Input message must has its size");
    const auto values = sampleVector(16);
    // Any scale below 1, and NaN or infinity, is refused; exactly 1 is accepted.
    for (const float scale :
         {0.5f, 0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_THROW(encryptor->encode(span<const float>(values), EncodeType::ITEM, false, scale), InvalidInputError)
            << "scale " << scale;
    EXPECT_NO_THROW(encryptor->encode(span<const float>(values), EncodeType::ITEM, false, 1.0f));

    // 3e38 is a finite float but far too large once multiplied by the scale.
    for (const float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 3e38f}) {
        auto withBad = values;
        withBad[5] = bad;
        EXPECT_THROW(encryptor->encode(span<const float>(withBad), EncodeType::ITEM, false, std::nullopt),
                     InvalidInputError);
    }
    // One more value than the ring degree of 4096 is refused.
    const auto tooLong = sampleVector(4097);
    EXPECT_THROW(encryptor->encode(span<const float>(tooLong), EncodeType::ITEM, false, std::nullopt),
                 InvalidInputError);
}

TEST_F(EncodeTest, SharedABlocksHoldTheBlockedResiduesAt128Bits) {
    const auto values = sampleVector(100);
    auto blocked = encryptorFor(EvalMode::BLOCKED);
    const Query reference = blocked->encode(span<const float>(values), EncodeType::QUERY, false, std::nullopt);
    auto sharedA = encryptorFor(EvalMode::BLOCKED_SHARED_A);
    // Encoded at level 1 here, yet compared with the level-0 BLOCKED Q residues.
    const Query query = sharedA->encode(span<const float>(values), EncodeType::QUERY, true, std::nullopt);
    ASSERT_EQ(query.blocks.size(), reference.blocks.size());
    for (size_t k = 0; k < query.blocks.size(); ++k) {
        IQuery& block = *query.blocks[k];
        EXPECT_EQ(block.getDataType(), DataType::SERIALIZED);
        // Header fields stay at zero in SERIALIZED blocks.
        EXPECT_EQ(block.rank + block.showDim + block.degree + block.itemCount + block.scaleBits, 0u);
        // The argument-free getPoly returns the widened 128-bit coefficients.
        const WideCoeffVector& wide = block.getPoly();
        const Poly& expected = reference.blocks[k]->getPoly(0, 0);
        ASSERT_EQ(wide.size(), 4096u);
        for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(wide[i], static_cast<unsigned __int128>(expected[i])) << i;
    }
}

TEST_F(EncodeTest, BatchEncodeAppendsEveryVectorsBlocksInOrder) {
    auto encryptor = encryptorFor(EvalMode::BLOCKED);
    const std::vector<std::vector<float>> batch = {sampleVector(100, 1), sampleVector(40, 2)};
    // The level goes in as the int 1. The 100-value vector gives 4 blocks and the 40-value one
    // gives 2.
    const Query all = encryptor->encode(batch, EncodeType::ITEM, 1, std::nullopt);
    ASSERT_EQ(all.blocks.size(), 4u + 2u);
    const Query second = encryptor->encode(span<const float>(batch[1]), EncodeType::ITEM, true, std::nullopt);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(all.blocks[4 + k]->showDim, 40u);
        // Blocks in the batch must equal those from encoding the vector alone at level 1.
        EXPECT_EQ(all.blocks[4 + k]->getPoly(0, 1), second.blocks[k]->getPoly(0, 1));
    }
    const std::vector<std::vector<float>> withEmpty = {sampleVector(8), {}};
    // One empty vector anywhere in the batch fails the whole call.
    EXPECT_THROW(encryptor->encode(withEmpty, EncodeType::ITEM, 0, std::nullopt), EncryptionError);
}

} // namespace
} // namespace zok::detail
