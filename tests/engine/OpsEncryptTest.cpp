/*
 * Tests deb::Encryptor and deb::Decryptor. It checks round trips over presets, levels and key
 * types within a fixed error bound. The secret-key and public-key ciphertexts are rebuilt by
 * replaying the SHAKE256 alea stream from the encryptor's seed, and the tests compare them word
 * for word. Further tests cover rounding and reduction during encoding, exact CRT decoding,
 * decoding of FFT slots and the largest degree. The last test checks that invalid arguments are
 * refused with std::invalid_argument and leave the output untouched. A ciphertext holds two
 * components in bigpolys, each a list of per-prime polynomials, and its level is one less than
 * that list's length.
 */
#include "OpsTestSupport.hpp"

#include "engine/Decryptor.hpp"
#include "engine/Encryptor.hpp"
#include "engine/FFT.hpp"
#include "engine/KeyGenerator.hpp"
#include "engine/SecretKeyGenerator.hpp"

#include <zok/alea.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using deb::Decryptor;
using deb::EncryptOptions;
using deb::Encryptor;
using ops_test::emptyCipher;
using ops_test::makeSeed;

// Ring degree of the ZOK presets. Messages are scaled by 2^25, and every decrypted coefficient
// must come within 2^-10 of the original.
constexpr unsigned kN = 4096;
constexpr double kScale = 33554432.0; // 2^25
const double kBound = std::ldexp(1.0, -10);

// Draws a deterministic message uniformly from [-100, 100), seeded so that each test sees the same
// values.
deb::deb_coeff randomMessage(unsigned n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-100.0, 100.0);
    deb::deb_coeff m(n);
    for (double& v : m) {
        v = dist(gen);
    }
    return m;
}

// Runs over the length of actual and counts missing expected entries as zero. A 100-element
// message therefore also requires the padded tail of a kN-element decryption to decode near zero.
double maxDistance(const deb::deb_coeff& expected, const deb::deb_coeff& actual) {
    double worst = 0.0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const double e = i < expected.size() ? expected[i] : 0.0;
        worst = std::max(worst, std::fabs(e - actual[i]));
    }
    return worst;
}

// One round-trip configuration: the preset, the level (number of primes minus one) and whether the
// encryption key or the secret key encrypts.
struct RoundTrip {
    deb_preset_t preset;
    int level;
    bool public_key;
};

std::string roundTripName(const ::testing::TestParamInfo<RoundTrip>& info) {
    return std::string(info.param.preset == PRESET_ZOK_IP0 ? "IP0" : "QF") + "_level" +
           std::to_string(info.param.level) + (info.param.public_key ? "_public" : "_secret");
}

class OpsRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// The four messages are all zeros, all ones, a full random vector and a 100-element random vector
// that encryption must pad. Every component must have level + 1 primes and, because keep_ntt is
// set, be in NTT form.
TEST_P(OpsRoundTrip, ZeroOnesAndRandomVectorsDecryptWithinBound) {
    const RoundTrip p = GetParam();
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(p.preset, makeSeed(30));
    const deb::deb_swk enc_key = deb::KeyGenerator(sk, makeSeed(31)).genEncKey();
    const Encryptor encryptor(p.preset, makeSeed(32));
    const Decryptor decryptor(p.preset);
    // The fields are, in order, the scale, the level and keep_ntt.
    const EncryptOptions options{kScale, p.level, true};

    const std::vector<deb::deb_coeff> messages = {deb::deb_coeff(kN, 0.0), deb::deb_coeff(kN, 1.0),
                                                  randomMessage(kN, 1), randomMessage(100, 2)};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        deb::deb_cipher ct = emptyCipher(p.preset);
        if (p.public_key) {
            encryptor.encrypt(&messages[i], enc_key, ct, options);
        } else {
            encryptor.encrypt(&messages[i], sk, ct, options);
        }
        ASSERT_EQ(ct.status, 1u);
        for (const auto& component : ct.bigpolys) {
            ASSERT_EQ(component.size(), static_cast<std::size_t>(p.level) + 1);
            EXPECT_TRUE(component[0].is_ntt);
        }
        deb::deb_coeff out(kN);
        decryptor.decrypt(ct, sk, &out, kScale);
        EXPECT_LT(maxDistance(messages[i], out), kBound) << "message " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(ZokPresets, OpsRoundTrip,
                         ::testing::Values(RoundTrip{PRESET_ZOK_IP0, 0, false}, RoundTrip{PRESET_ZOK_IP0, 0, true},
                                           RoundTrip{PRESET_ZOK_IP0, 1, false}, RoundTrip{PRESET_ZOK_IP0, 1, true},
                                           RoundTrip{PRESET_ZOK_QF, 0, false}, RoundTrip{PRESET_ZOK_QF, 0, true},
                                           RoundTrip{PRESET_ZOK_QF, 1, false}, RoundTrip{PRESET_ZOK_QF, 1, true}),
                         roundTripName);

// The encryptor and the replay share seed 34. The replay draws one uniform array per prime, then
// one Gaussian error of width 3.2 that serves both primes. The uniform draw is compared directly
// with the stored NTT-domain residues of c_1. The expected c_0 is NTT(m + e) - a * s, taken
// pointwise prime by prime.
TEST(OpsEncrypt, SecretKeyCiphertextFollowsTheStreamOrder) {
    // a uniform prime by prime, then the error: c_0 = m + e - a s, c_1 = a.
    const auto ctx = deb::getContext(PRESET_ZOK_IP0);
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(33));
    const deb::deb_coeff message = randomMessage(kN, 3);
    deb::deb_cipher ct = emptyCipher(PRESET_ZOK_IP0);
    Encryptor(PRESET_ZOK_IP0, makeSeed(34)).encrypt(&message, sk, ct, EncryptOptions{kScale, 1, true});

    const auto seed = makeSeed(34);
    alea_state* rng = alea_init(seed.data(), ALEA_ALGORITHM_SHAKE256);
    std::vector<std::uint64_t> a[2] = {std::vector<std::uint64_t>(kN), std::vector<std::uint64_t>(kN)};
    for (unsigned j = 0; j < 2; ++j) {
        alea_get_random_uint64_array_in_range(rng, a[j].data(), kN, ctx->get_primes()[j]);
    }
    std::vector<std::int64_t> e(kN);
    alea_sample_gaussian_int64_array(rng, e.data(), kN, 3.2);
    alea_free(rng);
    for (unsigned i = 0; i < kN; ++i) {
        // The scaled message is rounded to an integer and folded into the error, so one NTT per
        // prime gives m + e.
        e[i] += std::llround(message[i] * kScale);
    }
    for (unsigned j = 0; j < 2; ++j) {
        const std::uint64_t q = ctx->get_primes()[j];
        const deb::ModArith arith(kN, q);
        EXPECT_TRUE(std::equal(a[j].begin(), a[j].end(), ct.bigpolys[1][j].residues()));
        std::vector<std::uint64_t> expected = ops_test::nttOf(e, q);
        std::vector<std::uint64_t> as(kN);
        // The secret is held in NTT form in sk.bigpolys[0], so the product a * s is a pointwise
        // product.
        arith.mulVector(as.data(), a[j].data(), sk.bigpolys[0][j].residues(), kN);
        arith.subVector(expected.data(), expected.data(), as.data(), kN);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ct.bigpolys[0][j].residues())) << "prime " << j;
    }
}

// At level 0 there is one prime. Each 64-bit word gives 32 ternary coefficients, two bits each. If
// the low bit is 0 the coefficient is 0; otherwise the high bit picks 1 or -1. For example the bit
// pairs 11, 01 and 10 give 1, -1 and 0.
TEST(OpsEncrypt, PublicKeyCiphertextFollowsTheStreamOrder) {
    // v ternary (one word per 32 coefficients), e_0, e_1: c_1 = a v + e_0, c_0 = b v + e_1 + m.
    const auto ctx = deb::getContext(PRESET_ZOK_QF);
    const std::uint64_t q = ctx->get_primes()[0];
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_QF, makeSeed(35));
    const deb::deb_swk key = deb::KeyGenerator(sk, makeSeed(36)).genEncKey();
    const deb::deb_coeff message = randomMessage(kN, 4);
    deb::deb_cipher ct = emptyCipher(PRESET_ZOK_QF);
    Encryptor(PRESET_ZOK_QF, makeSeed(37)).encrypt(&message, key, ct, EncryptOptions{kScale, 0, true});

    const auto seed = makeSeed(37);
    alea_state* rng = alea_init(seed.data(), ALEA_ALGORITHM_SHAKE256);
    std::vector<std::int64_t> v(kN), e0(kN), e1(kN);
    for (unsigned g = 0; g < kN; g += 32) {
        const std::uint64_t w = alea_get_random_uint64(rng);
        for (unsigned b = 0; b < 32; ++b) {
            v[g + b] = ((w >> (2 * b)) & 1) == 0 ? 0 : (((w >> (2 * b + 1)) & 1) != 0 ? 1 : -1);
        }
    }
    alea_sample_gaussian_int64_array(rng, e0.data(), kN, 3.2);
    alea_sample_gaussian_int64_array(rng, e1.data(), kN, 3.2);
    alea_free(rng);
    for (unsigned i = 0; i < kN; ++i) {
        e1[i] += std::llround(message[i] * kScale);
    }
    const deb::ModArith arith(kN, q);
    const std::vector<std::uint64_t> v_ntt = ops_test::nttOf(v, q);
    std::vector<std::uint64_t> c1 = ops_test::nttOf(e0, q), c0 = ops_test::nttOf(e1, q);
    // Adds the product of the key row with v to the transformed error, giving c_1 = a v + e_0 and
    // then c_0 = b v + e_1 + m.
    arith.mulAddVector(c1.data(), key.ax[0][0].residues(), v_ntt.data());
    arith.mulAddVector(c0.data(), key.bx[0][0].residues(), v_ntt.data());
    EXPECT_TRUE(std::equal(c1.begin(), c1.end(), ct.bigpolys[1][0].residues()));
    EXPECT_TRUE(std::equal(c0.begin(), c0.end(), ct.bigpolys[0][0].residues()));
}

// Decryption takes the ciphertext as input only. The check after it shows that decrypting
// coefficient-domain polynomials does not convert them in place.
TEST(OpsEncrypt, CoefficientOutputDefaultLevelAndDefaultScale) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(38));
    const deb::deb_swk key = deb::KeyGenerator(sk, makeSeed(39)).genEncKey();
    const Encryptor encryptor(PRESET_ZOK_IP0, makeSeed(40));
    const Decryptor decryptor(PRESET_ZOK_IP0);
    const deb::deb_coeff message = randomMessage(kN, 5);

    // keep_ntt false: coefficient-domain output that still decrypts.
    deb::deb_cipher ct = emptyCipher(PRESET_ZOK_IP0);
    encryptor.encrypt(&message, key, ct, EncryptOptions{kScale, 1, false});
    for (const auto& component : ct.bigpolys) {
        for (const auto& poly : component) {
            EXPECT_FALSE(poly.is_ntt);
        }
    }
    const deb::deb_cipher copy = ct;
    deb::deb_coeff out(kN);
    decryptor.decrypt(ct, sk, &out, kScale);
    EXPECT_LT(maxDistance(message, out), kBound);
    EXPECT_FALSE(ct.bigpolys[0][0].is_ntt); // the caller's ciphertext is untouched

    // Level -1 is the preset's encryption level (one prime here); extra primes go.
    encryptor.encrypt(&message, sk, ct, EncryptOptions{0.0, -1, true});
    ASSERT_EQ(ct.bigpolys[0].size(), 1u);
    ASSERT_EQ(ct.bigpolys[1].size(), 1u);
    deb::deb_coeff by_default(kN), explicit_scale(kN);
    decryptor.decrypt(ct, sk, &by_default, 0.0);
    decryptor.decrypt(ct, sk, &explicit_scale, std::exp2(deb::getContext(PRESET_ZOK_IP0)->get_scale_factors()[0]));
    EXPECT_EQ(by_default, explicit_scale);
    EXPECT_LT(maxDistance(message, by_default), 1e-9);
}

TEST(OpsEncrypt, EncodingRoundsAndReducesOnEveryPrime) {
    // Small values take the direct lift, values above q_1 the reduction, values
    // above 2^63 the 128-bit path; rounding is half away from zero.
    const auto ctx = deb::getContext(PRESET_ZOK_IP0);
    const Encryptor encryptor(PRESET_ZOK_IP0, makeSeed(48));
    const std::vector<std::pair<deb::deb_coeff, std::vector<__int128>>> cases = {
        {{0.5, -0.5, 1.25, -2.75, 0.0}, {1, -1, 1, -3, 0}},
        {{std::ldexp(1.0, 55), -std::ldexp(3.0, 56), 7.0},
         {static_cast<__int128>(1) << 55, -(static_cast<__int128>(3) << 56), 7}},
        {{std::ldexp(1.0, 100), -std::ldexp(1.0, 90) - std::ldexp(1.0, 60), -4.5},
         {static_cast<__int128>(1) << 100, -((static_cast<__int128>(1) << 90) + (static_cast<__int128>(1) << 60)), -5}},
    };
    for (const auto& [message, expected] : cases) {
        deb::deb_bigpoly ptxt(ctx, 2u);
        for (unsigned j = 0; j < 2; ++j) {
            std::fill_n(ptxt[j].residues(), kN, 12345u); // stale contents must not survive
        }
        encryptor.embeddingToN(message, 1.0, ptxt, 2);
        for (unsigned j = 0; j < 2; ++j) {
            const __int128 q = ctx->get_primes()[j];
            EXPECT_FALSE(ptxt[j].is_ntt);
            for (std::size_t i = 0; i < expected.size(); ++i) {
                EXPECT_EQ(ptxt[j].residues()[i], static_cast<std::uint64_t>(((expected[i] % q) + q) % q))
                    << "prime " << j << " value " << i;
            }
            EXPECT_EQ(ptxt[j].residues()[kN - 1], 0u);
        }
    }
}

// Slot i holds values[i mod 6], stored as its residue on each of the two primes. Decoding without
// the FFT at scale 1.0 must reconstruct it by CRT and equal the double conversion of the original.
// Only the first six slots are checked.
TEST(OpsEncrypt, CrtDecodingRecoversLargeIntegersExactly) {
    const auto ctx = deb::getContext(PRESET_ZOK_QF);
    const Decryptor decryptor(PRESET_ZOK_QF);
    const std::uint64_t q0 = ctx->get_primes()[0], q1 = ctx->get_primes()[1];
    // Values far beyond q0, both signs, represented exactly as doubles.
    const std::vector<__int128> values = {
        0, 1, -1, static_cast<__int128>(1) << 100, -(static_cast<__int128>(1) << 104), static_cast<__int128>(q0) * 3};
    deb::deb_bigpoly p(ctx, 2u);
    for (std::size_t i = 0; i < kN; ++i) {
        const __int128 x = values[i % values.size()];
        for (unsigned j = 0; j < 2; ++j) {
            const __int128 q = j == 0 ? q0 : q1;
            p[j].residues()[i] = static_cast<std::uint64_t>(((x % q) + q) % q);
        }
    }
    deb::deb_coeff out(kN);
    decryptor.decodeWithoutFFT(p, out, 1.0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(out[i], static_cast<double>(values[i])) << i;
    }
}

// Random complex slots in [-1, 1) are turned into coefficients by the backward FFT. Real parts
// fill the first half of the message and imaginary parts the second half. The message is encrypted
// at scale 2^40. inner_decrypt receives c_0 wrapped in a one-component ciphertext, with c_1 passed
// separately. decode then takes the reciprocal 2^-40, unlike decrypt, which takes the scale
// itself.
TEST(OpsEncrypt, DecodeThroughTheFftRecoversSlots) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(41));
    const Decryptor decryptor(PRESET_ZOK_IP0);
    const deb::FFT fft(kN);
    deb::deb_message slots(kN / 2);
    std::mt19937 gen(6);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (auto& s : slots) {
        s = {dist(gen), dist(gen)};
    }
    deb::deb_message coefficients = slots;
    fft.backwardFFT(coefficients);
    deb::deb_coeff message(kN);
    for (unsigned i = 0; i < kN / 2; ++i) {
        message[i] = coefficients[i].real;
        message[i + kN / 2] = coefficients[i].imag;
    }
    deb::deb_cipher ct = emptyCipher(PRESET_ZOK_IP0);
    Encryptor(PRESET_ZOK_IP0, makeSeed(42)).encrypt(&message, sk, ct, EncryptOptions{std::ldexp(1.0, 40), 1, true});
    deb::deb_bigpoly p =
        decryptor.inner_decrypt(deb::deb_cipher{PRESET_ZOK_IP0, 1, {ct.bigpolys[0]}}, sk.bigpolys[0], ct.bigpolys[1]);
    deb::deb_message decoded(kN / 2);
    decryptor.decode(p, decoded, std::ldexp(1.0, -40));
    for (unsigned i = 0; i < kN / 2; ++i) {
        EXPECT_NEAR(decoded[i].real, slots[i].real, 1e-6);
        EXPECT_NEAR(decoded[i].imag, slots[i].imag, 1e-6);
    }
}

// The FGb preset at degree 65536, level 0 and default scale. The ciphertext must carry a single
// prime per component.
TEST(OpsEncrypt, RoundTripAtDegree65536) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_FGb, makeSeed(43));
    const deb::deb_coeff message = randomMessage(65536, 7);
    deb::deb_cipher ct = emptyCipher(PRESET_FGb);
    Encryptor(PRESET_FGb, makeSeed(44)).encrypt(&message, sk, ct, EncryptOptions{0.0, 0, true});
    ASSERT_EQ(ct.bigpolys[0].size(), 1u);
    deb::deb_coeff out(65536);
    Decryptor(PRESET_FGb).decrypt(ct, sk, &out, 0.0);
    EXPECT_LT(maxDistance(message, out), 1e-9);
}

// The refusals are: level 2 when the preset has two primes, a level below -1, a message longer
// than kN, a NaN entry, a secret key from another preset, a ciphertext with three components, and
// a relinearisation key in place of the encryption key.
TEST(OpsEncrypt, RefusesWhatItCannotProcess) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(45));
    const deb::deb_sk other = deb::SecretKeyGenerator::genSecretKey(PRESET_ZOK_QF, makeSeed(45));
    const Encryptor encryptor(PRESET_ZOK_IP0, makeSeed(46));
    const deb::deb_coeff message(kN, 1.0);
    deb::deb_cipher ct = emptyCipher(PRESET_ZOK_IP0);

    EXPECT_THROW(encryptor.encrypt(&message, sk, ct, EncryptOptions{kScale, 2, true}), std::invalid_argument);
    EXPECT_THROW(encryptor.encrypt(&message, sk, ct, EncryptOptions{kScale, -2, true}), std::invalid_argument);
    const deb::deb_coeff too_long(kN + 1, 1.0);
    EXPECT_THROW(encryptor.encrypt(&too_long, sk, ct, EncryptOptions{kScale, 0, true}), std::invalid_argument);
    const deb::deb_coeff not_finite(4, std::nan(""));
    EXPECT_THROW(encryptor.encrypt(&not_finite, sk, ct, EncryptOptions{kScale, 0, true}), std::invalid_argument);
    EXPECT_THROW(encryptor.encrypt(&message, other, ct, EncryptOptions{kScale, 0, true}), std::invalid_argument);
    deb::deb_cipher three = emptyCipher(PRESET_ZOK_IP0, 3);
    EXPECT_THROW(encryptor.encrypt(&message, sk, three, EncryptOptions{kScale, 0, true}), std::invalid_argument);
    deb::deb_swk relin = deb::KeyGenerator(sk, makeSeed(47)).genRelinKey();
    EXPECT_THROW(encryptor.encrypt(&message, relin, ct, EncryptOptions{kScale, 0, true}), std::invalid_argument);
    // After all the refused calls, both components of ct must still be empty.
    EXPECT_TRUE(ct.bigpolys[0].empty() && ct.bigpolys[1].empty()) << "a refused call leaves the ciphertext alone";
    // A borrowed array shorter than the ring degree is never written.
    deb::deb_cipher short_array = emptyCipher(PRESET_ZOK_IP0);
    std::vector<std::uint64_t> small(16);
    short_array.bigpolys[0].emplace_back(deb::ZOK_IP0_PRIMES[0], 16u);
    short_array.bigpolys[0][0].set_data(small.data(), 16);
    EXPECT_THROW(encryptor.encrypt(&message, sk, short_array, EncryptOptions{kScale, 0, true}), std::invalid_argument);

    // One successful encryption gives the decryptor something valid to refuse on an output shorter
    // than kN and on a key from another preset.
    encryptor.encrypt(&message, sk, ct, EncryptOptions{kScale, 0, true});
    const Decryptor decryptor(PRESET_ZOK_IP0);
    deb::deb_coeff short_out(kN - 1);
    EXPECT_THROW(decryptor.decrypt(ct, sk, &short_out, kScale), std::invalid_argument);
    deb::deb_coeff out(kN);
    EXPECT_THROW(decryptor.decrypt(ct, other, &out, kScale), std::invalid_argument);

    // Three primes per component (level 2) are outside the decryptor's range.
    const auto fgb = deb::getContext(PRESET_FGb);
    deb::deb_cipher level2 = emptyCipher(PRESET_FGb);
    for (auto& component : level2.bigpolys) {
        component = deb::deb_bigpoly(fgb, 3u);
    }
    deb::deb_coeff wide(65536);
    EXPECT_THROW(Decryptor(PRESET_FGb).decrypt(level2, deb::deb_sk(fgb), &wide, 0.0), std::invalid_argument);
}

} // namespace
