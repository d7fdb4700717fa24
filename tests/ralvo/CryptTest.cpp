/*
 * Exercises the Ralvo encryption API from contexts built from presets to decrypted values:
 * ciphertext storage and levels, secret keys, key generation, and encryption and decryption with a
 * scale. Keys, seeds and messages come from the shared fixtures. A secret key is turned into an
 * encryption key pack through the key generator, an Encryptor writes into a ciphertext, and a
 * Decryptor reads it back under the same scale. Several tests gather calls that must fail into an
 * array of std::function, expect std::invalid_argument from each, and then check that the objects
 * those calls were handed are unchanged.
 */
#include "ralvo/RalvoFixtures.hpp"

#include "arith/NTT.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace ralvo_test;

// In every row the degree times the rank is 4096, for example 1024 × 4 for MOD1024. Every preset
// reports the same two primes in the same order.
TEST(RalvoContext, PresetsShareThePrimesAndPackIntoTheRingDegree) {
    const struct {
        Ralvo::ParameterPreset preset;
        uint64_t degree;
        uint64_t rank;
    } presets[] = {{Ralvo::ParameterPreset::SD3, 4096, 1},
                   {Ralvo::ParameterPreset::MOD2048, 2048, 2},
                   {Ralvo::ParameterPreset::MOD1024, 1024, 4},
                   {Ralvo::ParameterPreset::MOD512, 512, 8},
                   {Ralvo::ParameterPreset::MOD256, 256, 16}};
    for (const auto& p : presets) {
        const auto ctx = Ralvo::makeContext(p.preset, {});
        EXPECT_EQ(Ralvo::getDegree(ctx), p.degree);
        EXPECT_EQ(Ralvo::getRank(ctx), p.rank);
        EXPECT_EQ(Ralvo::getPrimeList(ctx), (std::vector<uint64_t>{0x3ffffffffbe0001, 0x7ffffffd20001}));
    }
    // Integers cast straight to ParameterPreset give values that name no preset, and makeContext
    // must throw for each of them.
    for (int unknown : {0, 43, 49})
        EXPECT_THROW(Ralvo::makeContext(static_cast<Ralvo::ParameterPreset>(unknown), {}), std::invalid_argument);
    EXPECT_THROW(Ralvo::getDegree(nullptr), std::invalid_argument);
}

TEST(RalvoCiphertext, StorageIsZeroedHostMemoryForEveryPrimeAndCopiesAreDeep) {
    const auto module = Ralvo::makeContext(Ralvo::ParameterPreset::MOD1024, {});
    // With the third argument true the ciphertext starts at level 1, so residues exist for both
    // primes. With false, as for ring below, it starts at level 0 and only prime 0 can be
    // addressed.
    Ralvo::CiphertextBase<Ralvo::MLWE> ct(module, false, true);
    // This is rank 4 plus one; the ring ciphertext below, with rank 1, has two.
    EXPECT_EQ(ct.getNumPoly(), 5);
    EXPECT_EQ(ct.getLevel(), 1);
    // Host memory is reported as device type 0, id 0.
    EXPECT_EQ(ct.getDevice().type, 0u);
    EXPECT_EQ(ct.getDevice().id, 0);
    // Checks 5 polynomials × 2 primes × 1024 coefficients, all of them zero.
    for (int poly = 0; poly < 5; ++poly)
        for (int prime = 0; prime < 2; ++prime)
            EXPECT_TRUE(std::all_of(ct.getPolyData(poly, prime), ct.getPolyData(poly, prime) + 1024,
                                    [](uint64_t v) { return v == 0; }));
    Ralvo::CiphertextBase<Ralvo::RLWE> ring(ringContext(), false, false);
    EXPECT_EQ(ring.getNumPoly(), 2);
    EXPECT_EQ(ring.getLevel(), 0);
    // At level 0 the prime index 1 is out of range, so the level bounds which primes can be read.
    EXPECT_THROW(ring.getPolyData(0, 1), std::invalid_argument);

    // Lowering keeps the residues out of sight; raising brings the added prime back as zeros.
    ct.getPolyData(4, 1)[7] = 9;
    // Different values at the same coefficient under each prime let the checks below tell the two
    // residues apart.
    ct.getPolyData(4, 0)[7] = 8;
    // The copy is taken before the level changes, so the clearing of prime 1 in ct must not reach
    // it.
    const Ralvo::CiphertextBase<Ralvo::MLWE> copy = ct;
    ct.setLevel(0);
    ct.setLevel(1);
    EXPECT_EQ(ct.getPolyData(4, 1)[7], 0u);
    EXPECT_EQ(ct.getPolyData(4, 0)[7], 8u);
    // 9 survives in the copy, which shows the copy owns its own buffers.
    EXPECT_EQ(copy.getPolyData(4, 1)[7], 9u);
}

// Each refusal must throw std::invalid_argument. These are: a ring ciphertext with the first flag
// true, ring and module ciphertexts on the wrong kind of context or a null one, levels 2 and -1,
// encoding type 0, polynomial index 2 and prime index -1. Afterwards ring must still be at level
// 1, and encoding type 1 must still be accepted.
TEST(RalvoCiphertext, RefusalsLeaveNothingBehind) {
    const auto module = Ralvo::makeContext(Ralvo::ParameterPreset::MOD256, {});
    Ralvo::CiphertextBase<Ralvo::RLWE> ring(ringContext(), false, true);
    const std::function<void()> refused[] = {
        [&] { Ralvo::CiphertextBase<Ralvo::RLWE>(ringContext(), true, true); },
        [&] { Ralvo::CiphertextBase<Ralvo::RLWE>(module, false, true); },
        [&] { Ralvo::CiphertextBase<Ralvo::MLWE>(ringContext(), false, true); },
        [&] { Ralvo::CiphertextBase<Ralvo::MLWE>(nullptr, false, true); },
        [&] { ring.setLevel(2); },
        [&] { ring.setLevel(-1); },
        [&] { ring.setEncodingType(0); },
        [&] { ring.getPolyData(2, 0); },
        [&] { ring.getPolyData(0, -1); },
    };
    for (const auto& call : refused) EXPECT_THROW(call(), std::invalid_argument);
    EXPECT_EQ(ring.getLevel(), 1);
    ring.setEncodingType(1);
    EXPECT_EQ(ring.getEncodingType(), 1);
}

// The expected residues are built by hand and compared word for word with the key's arrays for
// each prime.
TEST(RalvoSecretKey, ResiduesAreTheLibrarysNttOfTheCoefficientsAndTheyRuleDecryption) {
    const std::vector<int> coefficients = ternary(3);
    Ralvo::SecretKey sk(ringContext(), coefficients.data());
    const auto primes = Ralvo::getPrimeList(ringContext());
    for (int prime = 0; prime < 2; ++prime) {
        zok::detail::U64Vector expected(4096);
        for (int i = 0; i < 4096; ++i)
            expected[i] = coefficients[i] < 0 ? primes[prime] - 1 : static_cast<uint64_t>(coefficients[i]);
        // The forward transform runs in place over all 4096 coefficients with the prime's own NTT.
        zok::detail::NTT(4096, primes[prime]).computeForward<1>(expected.data());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sk.getSxData(0, prime)));
    }
    // The key has one polynomial and two primes, so polynomial 1 and prime 2 are both refused.
    EXPECT_THROW(sk.getSxData(1, 0), std::invalid_argument);
    EXPECT_THROW(sk.getSxData(0, 2), std::invalid_argument);

    // A key whose arrays were overwritten with sk's decrypts what sk's key pack encrypts.
    const std::vector<int> zeros(4096, 0);
    // Built from zero coefficients and then given sk's residue arrays, this key shares nothing
    // with sk but those arrays. Its key pack encrypts, and sk decrypts.
    Ralvo::SecretKey overwritten(ringContext(), zeros.data());
    for (int prime = 0; prime < 2; ++prime) std::copy_n(sk.getSxData(0, prime), 4096, overwritten.getSxData(0, prime));
    Ralvo::CiphertextBase<Ralvo::RLWE> ct(ringContext(), false, true);
    Ralvo::Encryptor(ringContext(), seed(1))
        .encryptWithScale(message(4), encryptionKey(overwritten), ct, 1, kScale, false);
    std::vector<double> out;
    Ralvo::Decryptor(ringContext()).decryptWithScale(ct, sk, out, kScale, false);
    // 1e-4 at a scale of 2^25 allows an error of about 3355 in the scaled coefficients.
    EXPECT_LT(maxDistance(out, message(4)), 1e-4);
}

// The encryption key is (b, a) with b + a s = e: decrypted as a ciphertext it is small.
TEST(RalvoKeyGenerator, EncryptionKeyIsAnEncryptionOfZeroAndSeedsRepeatIt) {
    // Both key polynomials at both primes are copied into a level-1 ring ciphertext so the
    // ordinary decryptor can evaluate them. Scale 1.0 leaves the result unscaled, so the output is
    // the error term itself.
    const Ralvo::SecretKey sk = secretKey(5);
    const Ralvo::KeyPack pack = encryptionKey(sk, 9);
    Ralvo::CiphertextBase<Ralvo::RLWE> key(ringContext(), false, true);
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime < 2; ++prime)
            std::copy_n(pack.getEncKeyData(poly, prime), 4096, key.getPolyData(poly, prime));
    std::vector<double> error;
    Ralvo::Decryptor(ringContext()).decryptWithScale(key, sk, error, 1.0, false);
    // The error must stay below 40 in every coefficient and must not be all zero, so a key with no
    // error fails too.
    EXPECT_LT(maxDistance(error, std::vector<double>(4096, 0.0)), 40.0);
    EXPECT_GT(maxDistance(error, std::vector<double>(4096, 0.0)), 0.0);

    const Ralvo::KeyPack again = encryptionKey(sk, 9);
    const Ralvo::KeyPack other = encryptionKey(sk, 10);
    // The same secret key with seed byte 9 gives the same polynomial 1 at prime 0, and byte 10
    // gives a different one, so the key depends on the generator's seed.
    EXPECT_TRUE(std::equal(pack.getEncKeyData(1, 0), pack.getEncKeyData(1, 0) + 4096, again.getEncKeyData(1, 0)));
    EXPECT_FALSE(std::equal(pack.getEncKeyData(1, 0), pack.getEncKeyData(1, 0) + 4096, other.getEncKeyData(1, 0)));
}

// Covers two levels and two scales, with a bound of 2000 / scale. That is about 6e-5 at 2^25 and
// about 1.95 at 1024. message(level, 100.0) draws values in [-100, 100) and uses the level as its
// seed.
TEST(RalvoEncryption, RoundTripsAtBothLevelsWithTheScaleApplied) {
    const Ralvo::SecretKey sk = secretKey(6);
    const Ralvo::KeyPack pack = encryptionKey(sk);
    const Ralvo::Encryptor encryptor(ringContext(), seed(2));
    const Ralvo::Decryptor decryptor(ringContext());
    for (int level : {0, 1}) {
        for (double scale : {kScale, 1024.0}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", scale " + std::to_string(scale));
            // The ciphertext is built at the other level: level == 0 makes it start at level 1 and
            // the reverse. The level check after encryption therefore shows that encryptWithScale
            // sets the requested level whatever the starting one.
            Ralvo::CiphertextBase<Ralvo::RLWE> ct(ringContext(), false, level == 0);
            encryptor.encryptWithScale(message(level, 100.0), pack, ct, level, scale, false);
            EXPECT_EQ(ct.getLevel(), level);
            std::vector<double> out;
            decryptor.decryptWithScale(ct, sk, out, scale, false);
            ASSERT_EQ(out.size(), 4096u);
            EXPECT_LT(maxDistance(out, message(level, 100.0)), 2000.0 / scale); // noise about 220 sd
        }
    }
    // A short message leaves the remaining coefficients at zero.
    Ralvo::CiphertextBase<Ralvo::RLWE> ct(ringContext(), false, true);
    // A level-1 ciphertext is encrypted at level 0 with only two values.
    encryptor.encryptWithScale({0.5, -0.25}, pack, ct, 0, kScale, false);
    std::vector<double> out;
    decryptor.decryptWithScale(ct, sk, out, kScale, false);
    std::vector<double> expected(4096, 0.0);
    expected[0] = 0.5;
    expected[1] = -0.25;
    EXPECT_LT(maxDistance(out, expected), 1e-4);
}

// ct holds a valid level-1 encryption and before is a copy of it. Every refused call must leave ct
// equal to before in each residue and kept equal to {1, 2}, so no refusal writes partial output.
TEST(RalvoEncryption, RefusalsComeBeforeTheCiphertextChanges) {
    const Ralvo::SecretKey sk = secretKey(7);
    const Ralvo::KeyPack pack = encryptionKey(sk);
    const Ralvo::Encryptor encryptor(ringContext(), seed(3));
    const Ralvo::Decryptor decryptor(ringContext());
    Ralvo::CiphertextBase<Ralvo::RLWE> ct(ringContext(), false, true);
    encryptor.encryptWithScale(message(1), pack, ct, 1, kScale, false);
    const Ralvo::CiphertextBase<Ralvo::RLWE> before = ct;
    // One value more than the degree of 4096.
    const std::vector<double> tooLong(4097, 0.0);
    const std::vector<double> notANumber(4096, NAN);
    std::vector<double> kept{1.0, 2.0};
    // The refusals are: an empty key pack, levels outside 0 and 1, a zero or infinite scale, the
    // last flag set, too many values and NaN values; then decryption with a negative scale or the
    // flag set; objects built on the MOD512 module context; a null coefficient array; and a
    // 63-byte seed where the fixtures use 64.
    const std::function<void()> refused[] = {
        [&] { encryptor.encryptWithScale(message(2), Ralvo::KeyPack(ringContext()), ct, 1, kScale, false); },
        [&] { encryptor.encryptWithScale(message(2), pack, ct, 2, kScale, false); },
        [&] { encryptor.encryptWithScale(message(2), pack, ct, -1, kScale, false); },
        [&] { encryptor.encryptWithScale(message(2), pack, ct, 1, 0.0, false); },
        [&] { encryptor.encryptWithScale(message(2), pack, ct, 1, INFINITY, false); },
        [&] { encryptor.encryptWithScale(message(2), pack, ct, 1, kScale, true); },
        [&] { encryptor.encryptWithScale(tooLong, pack, ct, 1, kScale, false); },
        [&] { encryptor.encryptWithScale(notANumber, pack, ct, 1, kScale, false); },
        [&] { decryptor.decryptWithScale(ct, sk, kept, -1.0, false); },
        [&] { decryptor.decryptWithScale(ct, sk, kept, kScale, true); },
        [&] { Ralvo::Encryptor(Ralvo::makeContext(Ralvo::ParameterPreset::MOD512, {})); },
        [&] { Ralvo::KeyPack(Ralvo::makeContext(Ralvo::ParameterPreset::MOD512, {})); },
        [&] { Ralvo::SecretKey(ringContext(), nullptr); },
        [&] { Ralvo::KeyGenerator(Ralvo::makeContext(Ralvo::ParameterPreset::MOD512, {}), sk); },
        [&] { Ralvo::KeyGenerator(ringContext(), sk, std::vector<unsigned char>(63, 1)); },
    };
    for (const auto& call : refused) EXPECT_THROW(call(), std::invalid_argument);
    EXPECT_EQ(kept, (std::vector<double>{1.0, 2.0}));
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime < 2; ++prime)
            EXPECT_TRUE(std::equal(ct.getPolyData(poly, prime), ct.getPolyData(poly, prime) + 4096,
                                   before.getPolyData(poly, prime)));
}
