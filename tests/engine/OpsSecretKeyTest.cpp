/*
 * Checks the secret key generator: the same seed gives the same key through the instance and the
 * static paths, while a fresh seed or no seed gives a different one. It also checks that sampled
 * coefficients are ternary with a pinned number of non-zeros, and that each prime's residues match
 * the signed coefficients. Keys built from given coefficients must put each secret in its own
 * bigpoly, and a short seed or an empty preset must throw. expectSameKey compares preset,
 * coefficients and every residue of every prime.
 */
#include "OpsTestSupport.hpp"

#include "engine/SecretKeyGenerator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using deb::SecretKeyGenerator;
using ops_test::makeSeed;

// ASSERT stops at the first shape mismatch, so the residue loop never reads past a shorter key,
// while residue differences use EXPECT so every differing polynomial is reported.
void expectSameKey(const deb::deb_sk& a, const deb::deb_sk& b) {
    ASSERT_EQ(a.preset, b.preset);
    ASSERT_EQ(a.coeffs, b.coeffs);
    ASSERT_EQ(a.bigpolys.size(), b.bigpolys.size());
    for (std::size_t k = 0; k < a.bigpolys.size(); ++k) {
        ASSERT_EQ(a.bigpolys[k].size(), b.bigpolys[k].size());
        for (std::size_t j = 0; j < a.bigpolys[k].size(); ++j) {
            EXPECT_TRUE(std::equal(a.bigpolys[k][j].residues(), a.bigpolys[k][j].residues() + a.bigpolys[k][j].size(),
                                   b.bigpolys[k][j].residues()));
        }
    }
}

TEST(OpsSecretKey, SameSeedSameKeysAndSampledShape) {
    SecretKeyGenerator first(PRESET_ZOK_IP0, makeSeed(1));
    SecretKeyGenerator second(PRESET_ZOK_IP0, makeSeed(1));
    const deb::deb_sk key = first.genSecretKey();
    expectSameKey(key, second.genSecretKey());
    // The static genSecretKey with the same seed must match the instance generator, so both paths
    // draw from the same seeded stream.
    expectSameKey(key, SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(1)));
    // The stream advances: the next key differs, as does another seed's.
    EXPECT_NE(first.genSecretKey().coeffs, key.coeffs);
    EXPECT_NE(SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(2)).coeffs, key.coeffs);
    // Without a seed the system random device seeds each generator afresh.
    EXPECT_NE(SecretKeyGenerator(PRESET_ZOK_IP0).genSecretKey().coeffs,
              SecretKeyGenerator(PRESET_ZOK_IP0).genSecretKey().coeffs);

    // A degree-4096 key must carry exactly 2730 non-zero coefficients, each in {-1, 0, 1}, so a
    // sampler change that alters the weight or range fails here.
    ASSERT_EQ(key.coeffs.size(), 4096u);
    EXPECT_EQ(std::count_if(key.coeffs.begin(), key.coeffs.end(), [](std::int8_t c) { return c != 0; }), 2730);
    EXPECT_TRUE(std::all_of(key.coeffs.begin(), key.coeffs.end(), [](std::int8_t c) { return c >= -1 && c <= 1; }));
}

TEST(OpsSecretKey, ResiduesAreTheNttOfTheCoefficientsOnEveryPrime) {
    const deb::deb_sk key = SecretKeyGenerator::genSecretKey(PRESET_ZOK_QF, makeSeed(3));
    const auto ctx = deb::getContext(PRESET_ZOK_QF);
    // PRESET_ZOK_QF keys hold one secret over two primes, and each polynomial's prime must be the
    // context's prime at the same index.
    ASSERT_EQ(key.bigpolys.size(), 1u);
    ASSERT_EQ(key.bigpolys[0].size(), 2u);
    for (unsigned j = 0; j < 2; ++j) {
        const deb::deb_poly& poly = key.bigpolys[0][j];
        EXPECT_TRUE(poly.is_ntt);
        EXPECT_EQ(poly.prime, ctx->get_primes()[j]);
        const auto coeffs = ops_test::centredCoefficients(poly.residues(), poly.prime, 4096);
        EXPECT_TRUE(std::equal(coeffs.begin(), coeffs.end(), key.coeffs.begin()));
    }
}

TEST(OpsSecretKey, FromCoefficientsZeroAndMinusOne) {
    const auto ctx = deb::getContext(PRESET_ZOK_IP0);
    std::vector<signed char> coeffs(4096, 0);
    const deb::deb_sk zero = SecretKeyGenerator::genSecretKeyFromCoeff(ctx, coeffs.data());
    // A single -1 at index 0 is the constant polynomial -1, whose value at every NTT point is -1,
    // stored as q - 1, so all 4096 residues on each prime must equal q - 1.
    coeffs[0] = -1;
    const deb::deb_sk minus_one = SecretKeyGenerator(PRESET_ZOK_IP0, makeSeed(4)).genSecretKey(coeffs.data());
    EXPECT_EQ(minus_one.coeffs[0], -1);
    for (unsigned j = 0; j < 2; ++j) {
        const std::uint64_t q = ctx->get_primes()[j];
        EXPECT_TRUE(zero.bigpolys[0][j].is_ntt);
        const std::uint64_t* z = zero.bigpolys[0][j].residues();
        const std::uint64_t* m = minus_one.bigpolys[0][j].residues();
        EXPECT_TRUE(std::all_of(z, z + 4096, [](std::uint64_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(m, m + 4096, [q](std::uint64_t v) { return v == q - 1; }));
    }
}

TEST(OpsSecretKey, SeveralSecretsLandInTheirOwnPolynomials) {
    // FGbMS: four secrets of degree 65536 over 30 primes.
    const auto ctx = deb::getContext(PRESET_FGbMS);
    std::vector<signed char> coeffs(4 * 65536, 0);
    // Secret t gets one non-zero at index t + 1, +1 for even t and -1 for odd, so secret 1 has -1
    // at index 2. Reading the first 8 centred coefficients on the last prime shows each secret
    // landed in its own bigpoly without mixing.
    for (unsigned t = 0; t < 4; ++t) {
        coeffs[t * 65536 + t + 1] = (t % 2 == 0) ? 1 : -1;
    }
    const deb::deb_sk key = SecretKeyGenerator::genSecretKeyFromCoeff(ctx, coeffs.data());
    ASSERT_EQ(key.coeffs.size(), 4u * 65536);
    ASSERT_EQ(key.bigpolys.size(), 4u);
    for (unsigned t = 0; t < 4; ++t) {
        ASSERT_EQ(key.bigpolys[t].size(), 30u);
        const deb::deb_poly& last_prime = key.bigpolys[t][29];
        const auto c = ops_test::centredCoefficients(last_prime.residues(), last_prime.prime, 65536);
        for (unsigned i = 0; i < 8; ++i) {
            EXPECT_EQ(c[i], i == t + 1 ? coeffs[t * 65536 + t + 1] : 0) << "secret " << t << " coefficient " << i;
        }
    }
}

TEST(OpsSecretKey, RefusesShortSeedAndInvalidPreset) {
    // A 63-byte seed and PRESET_EMPTY are both refused at construction with std::invalid_argument.
    EXPECT_THROW(SecretKeyGenerator(PRESET_ZOK_IP0, std::vector<unsigned char>(63, 1)), std::invalid_argument);
    EXPECT_THROW(SecretKeyGenerator(PRESET_EMPTY, makeSeed(1)), std::invalid_argument);
}

} // namespace
