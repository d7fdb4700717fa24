/*
 * Checks RandomSampler against an independent reading of its stream: a twin alea generator on the
 * same 64 seed bytes, or a second sampler on the same seed. getRandomBits hands out buffered bits
 * of 64-bit stream words. The secret is the stream's HWT of weight 2730, and the error is one
 * CBD(21) draw per coefficient written modulo both primes. Uniform values use rejection at the
 * modulus's bit width, and ternary values take two bits each. Further tests cover refused inputs,
 * rejection indices, the fixed pattern and embedding.
 */
#include "random/Sampler.hpp"

#include "AleaFixture.hpp"
#include "core/ContextImpl.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <vector>

namespace zok::test {
namespace {

using detail::RandomSampler;
using Poly = std::vector<unsigned long>;
using Signed = std::vector<long>;
// The coefficient count passed to both contexts; spans shorter than it are refused.
constexpr size_t kN = 4096;

detail::Context qf0Context() {
    return std::make_shared<detail::ContextImpl>(ParameterPreset::QF0, DeviceType::CPU, kN, EvalMode::FLAT);
}

// Q = 40961 (16 bits) and P = 65537 (17 bits) reject about 38 % and 50 % of the draws;
// the Hamming weight is 100.
detail::Context smallPrimeContext() {
    return std::make_shared<detail::ContextImpl>(ParameterPreset::RUNTIME, kN, 40961, 65537, 12, 13, 25.0, 100);
}

std::vector<unsigned char> seedBytes(uint8_t start, size_t length = 64) {
    const Bytes b = patternBytes(length, start);
    return {b.begin(), b.end()};
}

// q and p hold the signed values modulo QF0's primes.
void expectInBothModuli(const Poly& q, const Poly& p, const std::vector<int64_t>& values) {
    // For c >= 0 the residue is c itself; a negative c is stored as modulus + c, so -1 becomes kQ
    // - 1.
    constexpr uint64_t kQ = 0x3ffffffff040001, kP = 0x7ffffffd20001;
    for (size_t i = 0; i < values.size(); ++i) {
        const int64_t c = values[i];
        ASSERT_EQ(q[i], c >= 0 ? uint64_t(c) : kQ + c) << i;
        ASSERT_EQ(p[i], c >= 0 ? uint64_t(c) : kP + c) << i;
    }
}

// The sampler's stream, read independently: a generator on the same seed.
AleaPtr twinStream(uint8_t start) {
    // Uses the same 64 bytes as seedBytes(start), so the twin reproduces the sampler's SHAKE256
    // stream from byte 0.
    const auto seed = seedBytes(start);
    return AleaPtr(alea_init(seed.data(), ALEA_ALGORITHM_SHAKE256));
}

// Buffered bits are handed out lowest first. A 64-bit request takes a fresh word without touching
// the buffer. A request longer than the buffer puts the leftover bits above the fresh ones.
TEST(RandomSamplerBits, FollowTheBufferRules) {
    RandomSampler sampler(qf0Context(), seedBytes(1));
    const AleaPtr twin = twinStream(1);
    uint64_t w[4];
    for (uint64_t& word : w) word = alea_get_random_uint64(twin.get());
    EXPECT_EQ(sampler.getRandomBits(3), w[0] & 7);             // fresh word, 61 bits left
    EXPECT_EQ(sampler.getRandomBits(64), w[1]);                // buffer untouched
    EXPECT_EQ(sampler.getRandomBits(10), (w[0] >> 3) & 0x3FF); // from the buffer, 51 left
    // Too few buffered bits: they become the high part above 1 fresh bit; 63 left.
    EXPECT_EQ(sampler.getRandomBits(52), ((w[0] >> 13) << 1) | (w[2] & 1));
    EXPECT_EQ(sampler.getRandomBits(63), w[2] >> 1); // exactly the bits left
    EXPECT_EQ(sampler.getRandomBits(1), w[3] & 1);   // empty buffer: fresh word
}

// Counts outside 1..64 are refused.
TEST(RandomSamplerBits, OutOfRangeCountIsRefused) {
    RandomSampler sampler(qf0Context(), seedBytes(1));
    EXPECT_THROW(sampler.getRandomBits(0), InvalidInputError);
    EXPECT_THROW(sampler.getRandomBits(65), InvalidInputError);
}

TEST(RandomSampler, SameSeedSameDrawsAndOnlyTheFirst64BytesCount) {
    // Runs every draw kind in a fixed order and then appends 7 more bits, so the result also
    // reflects the bit buffer's state at the end.
    const auto run = [](std::optional<std::vector<unsigned char>> seed) {
        RandomSampler sampler(qf0Context(), std::move(seed));
        Poly q(kN), p(kN), u(kN), z(kN);
        Signed s(kN);
        sampler.sampleHWT(s);
        sampler.sampleGaussian(q, p);
        sampler.sampleUniformModQ(u);
        sampler.sampleZO(z, std::nullopt);
        Poly all(s.begin(), s.end());
        for (const Poly* part : {&q, &p, &u, &z}) all.insert(all.end(), part->begin(), part->end());
        all.push_back(sampler.getRandomBits(7));
        return all;
    };
    const Poly first = run(seedBytes(5));
    EXPECT_EQ(run(seedBytes(5)), first);
    // This seed has the same first 64 bytes but is 100 bytes long; the extra bytes must not change
    // any draw.
    EXPECT_EQ(run(seedBytes(5, 100)), first);
    EXPECT_NE(run(seedBytes(6)), first);
    // Unseeded samplers draw their seeds from the random device.
    EXPECT_NE(run(std::nullopt), run(std::nullopt));
    RandomSampler defaulted(qf0Context()), other(qf0Context());
    EXPECT_NE(defaulted.getRandomBits(64), other.getRandomBits(64));
}

// Each short span is one coefficient short (kN - 1), or kN - 2 for the index array, which holds kN
// - 1 entries when full. sampleGaussian gets a full q and a short p, so the second span is checked
// too.
TEST(RandomSampler, MissingContextShortSeedAndShortSpansAreRefused) {
    EXPECT_THROW(RandomSampler(nullptr, seedBytes(1)), InvalidInputError);
    EXPECT_THROW(RandomSampler(qf0Context(), seedBytes(1, 63)), InvalidInputError);
    RandomSampler sampler(qf0Context(), seedBytes(1));
    Poly shortPoly(kN - 1), full(kN);
    Signed shortSigned(kN - 1);
    std::vector<int> indices(kN - 2);
    EXPECT_THROW(sampler.sampleUniformModQ(shortPoly), InvalidInputError);
    EXPECT_THROW(sampler.sampleGaussian(full, span<unsigned long>(shortPoly)), InvalidInputError);
    EXPECT_THROW(sampler.sampleZO(shortPoly, std::nullopt), InvalidInputError);
    EXPECT_THROW(sampler.sampleHWT(shortSigned), InvalidInputError);
    EXPECT_THROW(sampler.noSampleHWT(shortSigned), InvalidInputError);
    EXPECT_THROW(sampler.embedding(shortSigned, full, 7), InvalidInputError);
    EXPECT_THROW(sampler.rejSamplingMod(indices), InvalidInputError);
}

// smallPrimeContext has Hamming weight 100, yet the secret still has weight 2730 and equals the
// stream's HWT over 4096 coefficients.
TEST(RandomSampler, SecretIsTheStreamsHwtOfWeight2730WhateverTheContext) {
    for (const auto& context : {qf0Context(), smallPrimeContext()}) {
        RandomSampler sampler(context, seedBytes(2));
        Signed secret(kN);
        sampler.sampleHWT(secret);
        std::vector<int64_t> expected(kN);
        ASSERT_EQ(alea_sample_hwt_int64_array(twinStream(2).get(), expected.data(), kN, 2730), ALEA_OK);
        EXPECT_TRUE(std::equal(secret.begin(), secret.end(), expected.begin()));
        EXPECT_EQ(std::count(secret.begin(), secret.end(), 0), static_cast<long>(kN - 2730));
    }
}

// The twin draws kN + 1 CBD(21) values. The first kN must be the error written modulo both primes,
// and the extra one must equal what getCenteredBinomialError returns next.
TEST(RandomSampler, ErrorIsOneCbdDrawPerCoefficientInBothModuli) {
    RandomSampler sampler(qf0Context(), seedBytes(3));
    Poly q(kN), p(kN);
    sampler.sampleGaussian(q, p);
    const AleaPtr twin = twinStream(3);
    std::vector<int64_t> expected(kN + 1);
    alea_sample_cbd_int64_array(twin.get(), expected.data(), kN + 1, 21);
    EXPECT_TRUE(std::all_of(expected.begin(), expected.end(), [](int64_t c) { return std::abs(c) <= 21; }));
    expectInBothModuli(q, p, {expected.begin(), expected.end() - 1});
    EXPECT_EQ(sampler.getCenteredBinomialError(), expected.back());
}

// Each coefficient reads bit_width(modulus) bits and redraws while the value is not below the
// modulus; 65537 takes 17 bits, so about half of the 131072 values are rejected. The twin is a
// second sampler on the same seed, replaying Q then P in the same order so its bit buffer matches.
TEST(RandomSampler, UniformTakesBitLengthDrawsAndRejectsAboveTheModulus) {
    // Small primes make rejections frequent; the twin redraws with the same rule.
    for (const auto& context : {qf0Context(), smallPrimeContext()}) {
        const uint64_t primeQ = context->getParam()->getPrimeQ(), primeP = context->getParam()->getPrimeP();
        RandomSampler sampler(context, seedBytes(4)), twin(context, seedBytes(4));
        Poly q(kN), p(kN);
        sampler.sampleUniformModQ(q);
        sampler.sampleUniformModP(p);
        for (const auto& [poly, modulus] : {std::pair{&q, primeQ}, std::pair{&p, primeP}}) {
            const unsigned long bits = static_cast<unsigned long>(std::bit_width(modulus));
            size_t rejected = 0;
            for (size_t i = 0; i < kN; ++i) {
                unsigned long c;
                while ((c = twin.getRandomBits(bits)) >= modulus) ++rejected;
                ASSERT_EQ((*poly)[i], c) << "modulus " << modulus << ", " << i;
            }
            // Only the small primes must reject more than a quarter of the 4096 draws; a maximum
            // within 1 % of the modulus shows that the top of the range is reached.
            if (modulus < 70000) EXPECT_GT(rejected, kN / 4) << modulus;
            EXPECT_GT(*std::max_element(poly->begin(), poly->end()), modulus - modulus / 100);
        }
    }
}

// Each 64-bit word serves 32 coefficients. For coefficient i, bit 2(i mod 32) is the sign and the
// next bit says whether it is nonzero, so half are zero and a quarter each are 1 and -1.
TEST(RandomSampler, TernaryUsesTwoBitsPerCoefficient) {
    RandomSampler sampler(qf0Context(), seedBytes(7));
    Poly q(kN), p(kN);
    sampler.sampleZO(q, p);
    // Bits taken lowest first from consecutive words: sign, then nonzero.
    const AleaPtr twin = twinStream(7);
    uint64_t word = 0;
    std::vector<int64_t> expected(kN);
    for (size_t i = 0; i < kN; ++i) {
        if (i % 32 == 0) word = alea_get_random_uint64(twin.get());
        const unsigned sign = (word >> (2 * (i % 32))) & 1, nonzero = (word >> (2 * (i % 32) + 1)) & 1;
        // Sign bit 1 gives +1 and sign bit 0 gives -1.
        expected[i] = nonzero == 0 ? 0 : (sign == 1 ? 1 : -1);
    }
    expectInBothModuli(q, p, expected);
    EXPECT_NEAR(std::count(expected.begin(), expected.end(), 0), kN / 2, 200);
    EXPECT_NEAR(std::count(expected.begin(), expected.end(), -1), kN / 4, 150);
}

// Entry k lies in [0, kN - 2 - k], so the last of the kN - 1 entries has range [0, 0] and must be
// 0. The first ranges reach about 4094, so over 20 of the first 100 entries should exceed 2000.
TEST(RandomSampler, RejectionIndicesStayInTheirShrinkingRanges) {
    RandomSampler sampler(qf0Context(), seedBytes(8));
    std::vector<int> indices(kN - 1, -1);
    sampler.rejSamplingMod(indices);
    for (size_t k = 0; k < indices.size(); ++k) {
        ASSERT_GE(indices[k], 0);
        ASSERT_LE(indices[k], static_cast<int>(kN - 2 - k)) << k;
    }
    EXPECT_EQ(indices.back(), 0);
    EXPECT_GT(std::count_if(indices.begin(), indices.begin() + 100, [](int v) { return v > 2000; }), 20);
}

// Weight 100 comes from the context: for i below 100, coefficient 7i gets -1 for even i and 1 for
// odd i. Since 7 * 99 = 693 < 4096, the positions are distinct, and every other entry, prefilled
// with 5, must become 0.
TEST(RandomSampler, FixedPatternFollowsTheContextsHammingWeight) {
    RandomSampler sampler(smallPrimeContext(), seedBytes(9));
    Signed out(kN, 5);
    sampler.noSampleHWT(out);
    Signed expected(kN, 0);
    for (size_t i = 0; i < 100; ++i) expected[(7 * i) % kN] = i % 2 == 1 ? 1 : -1;
    EXPECT_EQ(out, expected);
}

// Non-negative inputs are copied and negatives become q + c, so -21 becomes 979 with q = 1000; the
// prefilled 9s show that zero entries are written too.
TEST(RandomSampler, EmbeddingAddsTheModulusToNegatives) {
    RandomSampler sampler(qf0Context(), seedBytes(9));
    const uint64_t q = 1000;
    Signed in(kN, 0);
    in[1] = -1;
    in[2] = 5;
    in[3] = -21;
    Poly out(kN, 9);
    sampler.embedding(in, out, q);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], q - 1);
    EXPECT_EQ(out[2], 5u);
    EXPECT_EQ(out[3], q - 21);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0u), static_cast<long>(kN - 3));
}

} // namespace
} // namespace zok::test
