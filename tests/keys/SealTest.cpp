/*
 * Tests the AES-GCM helpers, SealInfo construction and the sealed secret-key file written and read
 * by TEEWrapper. The seal and unseal helpers pass a byte string through SaveSealedSecKey and
 * GetUnsealedSecKey under preset IP0. The layout test fixes the file as a JSON header, four zero
 * bytes, a 12-byte IV, a 16-byte tag, a 4-byte length and then the ciphertext. The failure tests
 * check that every damaged file and every wrong key ends in the same KeyNotLoadedError, through
 * expectMismatch.
 */
#include "keys/AES.hpp"
#include "keys/SealInfo.hpp"
#include "keys/TEEWrapper.hpp"

#include <zok/Error.hpp>
#include <zok/SealInfo.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using namespace zok;
using detail::AES;
using detail::TEEWrapper;
using Bytes = std::vector<unsigned char>;

namespace {

// A 32-byte KEK, the only key size that SealInfo and the AES helpers accept.
const Bytes kKek(32, 0x5a);
// 311 bytes whose first byte is the 0x01 flag of a plain key stream, so the same string can also
// stand as a file that was never sealed.
const std::string kPlain = std::string("\x01{\"stream\"}", 11) + std::string(300, '\x7f');
// {"ParameterPreset": "IP0", "SealType": "AES-KEK"} as the writer lays it out.
const std::string kSealedHeaderIP0 = "{\n    \"ParameterPreset\": \"IP0\",\n    \"SealType\": \"AES-KEK\"\n}";

std::string seal(const std::string& plain, const Bytes& kek) {
    detail::SecretStream in(detail::SecretString(plain.begin(), plain.end()));
    std::stringstream file;
    TEEWrapper::SaveSealedSecKey(file, ParameterPreset::IP0, in, kek);
    return file.str();
}

std::string unseal(const std::string& file, const Bytes& kek) {
    std::stringstream in(file);
    detail::SecretStream out;
    TEEWrapper::GetUnsealedSecKey(in, ParameterPreset::IP0, out, kek);
    const detail::SecretString plain = out.str();
    return std::string(plain.begin(), plain.end());
}

// If unseal returns, FAIL records the failure and leaves the helper. Any exception other than
// KeyNotLoadedError propagates and fails the test.
void expectMismatch(const std::string& file, const Bytes& kek) {
    try {
        unseal(file, kek);
        FAIL() << "unsealed";
    } catch (const KeyNotLoadedError& e) {
        EXPECT_STREQ(e.what(), "[KeyNotLoadedError] Seal mode mismatch: Check your key file and zok::SealInfo.");
    }
}

} // namespace

TEST(SealInfo, ConstructorsStoreWhatTheyAreGiven) {
    const SealInfo plain(SealMode::NONE);
    EXPECT_EQ(plain.getSealMode(), SealMode::NONE);
    EXPECT_TRUE(getImpl(plain)->kek.empty());

    const SealInfo keyed(SealMode::AES_KEK, kKek);
    EXPECT_EQ(getImpl(keyed)->kek, kKek);
    // When only a KEK is given, firstParam defaults to 0.
    EXPECT_EQ(getImpl(keyed)->firstParam, 0);

    const SealInfo carried(SealMode::AES_KEK, 7, -3, "slot");
    EXPECT_EQ(getImpl(carried)->mode, SealMode::AES_KEK);
    EXPECT_EQ(getImpl(carried)->firstParam, 7);
    EXPECT_EQ(getImpl(carried)->secondParam, -3);
    EXPECT_EQ(getImpl(carried)->text, "slot");
    EXPECT_TRUE(getImpl(carried)->kek.empty());
}

TEST(SealInfo, RefusesKeysThatAreNot32Bytes) {
    // These sizes sit on both sides of 32 and include empty.
    for (size_t size : {0, 31, 33}) {
        try {
            SealInfo(SealMode::AES_KEK, Bytes(size, 1));
            FAIL() << size;
        } catch (const InvalidInputError& e) {
            EXPECT_STREQ(e.what(), "[InvalidInputError] aes key size must be 32 bytes");
        }
    }
}

TEST(AesGcm, RoundTripsAndDrawsAFreshIvEachTime) {
    const Bytes plain(1000, 0x42);
    Bytes iv1, ct1, tag1, iv2, ct2, tag2, out;
    ASSERT_TRUE(AES::EncryptAESGCM(plain, kKek, iv1, ct1, tag1));
    ASSERT_TRUE(AES::EncryptAESGCM(plain, kKek, iv2, ct2, tag2));
    EXPECT_EQ(iv1.size(), 12u);
    EXPECT_EQ(tag1.size(), 16u);
    // The ciphertext has the same length as the plaintext, with no padding.
    EXPECT_EQ(ct1.size(), plain.size());
    // Two encryptions under one key differ because each one draws a fresh IV.
    EXPECT_NE(iv1, iv2);
    EXPECT_NE(ct1, ct2);
    ASSERT_TRUE(AES::DecryptAESGCM(ct1, kKek, iv1, out, tag1));
    EXPECT_EQ(out, plain);
}

TEST(AesGcm, RefusesBadKeysAndDamagedInputWithoutReleasingPlaintext) {
    const Bytes plain(64, 0x11);
    Bytes iv, ct, tag;
    ASSERT_TRUE(AES::EncryptAESGCM(plain, kKek, iv, ct, tag));
    // A 16-byte key is refused, even for encryption.
    EXPECT_FALSE(AES::EncryptAESGCM(plain, Bytes(16, 1), iv, ct, tag));

    Bytes flippedTag = tag, flippedCt = ct, wrongKey = kKek;
    flippedTag[3] ^= 0x01;
    flippedCt[0] ^= 0x80;
    wrongKey[31] ^= 0x01;
    struct Case {
        Bytes ct, key, iv, tag;
    };
    const std::vector<Case> cases = {
        {ct, wrongKey, iv, tag},        {ct, kKek, iv, flippedTag},   {flippedCt, kKek, iv, tag},
        {ct, Bytes(31, 0x5a), iv, tag}, {ct, kKek, Bytes(8, 0), tag}, {ct, kKek, iv, Bytes(4, 0)},
    };
    for (const auto& c : cases) {
        // out is set to {9, 9} beforehand so that any write made on a failed decryption would
        // show.
        Bytes out{9, 9};
        EXPECT_FALSE(AES::DecryptAESGCM(c.ct, c.key, c.iv, out, c.tag));
        EXPECT_EQ(out, (Bytes{9, 9}));
    }
}

TEST(TEEWrapper, RefusesEverySealModeButAesKek) {
    detail::SealInfo none;
    EXPECT_THROW(TEEWrapper{none}, InvalidInputError);
    // The raw value 0 has to be refused with this exact message.
    detail::SealInfo odd(static_cast<SealMode>(0), 0, 0, "", {});
    try {
        TEEWrapper wrapper(odd);
        FAIL();
    } catch (const InvalidInputError& e) {
        EXPECT_STREQ(e.what(), "[InvalidInputError] Invalid seal mode");
    }
    detail::SealInfo kek(SealMode::AES_KEK, 0, 0, "", kKek);
    EXPECT_NO_THROW(TEEWrapper{kek});
}

TEST(TEEWrapper, SealedFileLayoutIsByteExact) {
    const std::string file = seal(kPlain, kKek);
    const size_t h = kSealedHeaderIP0.size();
    // The file is 59 + 36 + 311 = 406 bytes: the header, 4 zero bytes, a 12-byte IV at h+4, a
    // 16-byte tag at h+16, the length at h+32 and the ciphertext from h+36.
    ASSERT_EQ(h, 59u);
    ASSERT_EQ(file.size(), h + 36 + kPlain.size());
    EXPECT_EQ(file.substr(0, h), kSealedHeaderIP0);
    EXPECT_EQ(file.substr(h, 4), std::string(4, '\0'));
    uint32_t n = 0;
    // The length is read in host byte order and has to equal the 311 plaintext bytes.
    std::memcpy(&n, file.data() + h + 32, 4);
    EXPECT_EQ(n, kPlain.size());

    // IV at h + 4, tag at h + 16, ciphertext at h + 36.
    const Bytes iv(file.begin() + h + 4, file.begin() + h + 16);
    const Bytes tag(file.begin() + h + 16, file.begin() + h + 32);
    const Bytes ct(file.begin() + h + 36, file.end());
    Bytes plain;
    // Because the carved pieces decrypt directly, the body is plain AES-GCM with no further
    // framing.
    ASSERT_TRUE(AES::DecryptAESGCM(ct, kKek, iv, plain, tag));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), kPlain);
}

TEST(TEEWrapper, EachSealDiffersButUnsealsIdentically) {
    const std::string a = seal(kPlain, kKek), b = seal(kPlain, kKek);
    EXPECT_NE(a, b);
    EXPECT_EQ(unseal(a, kKek), kPlain);
    EXPECT_EQ(unseal(b, kKek), kPlain);
}

TEST(TEEWrapper, DamagedFilesAndWrongKeysFailWithTheMismatchMessage) {
    const std::string good = seal(kPlain, kKek);
    const size_t h = kSealedHeaderIP0.size();
    Bytes otherKey = kKek;
    otherKey[0] ^= 1;
    expectMismatch(good, otherKey);

    // Each offset flips one bit: the first IV byte, a byte inside the tag, the first ciphertext
    // byte and the last byte.
    for (size_t offset : {h + 4, h + 20, h + 36, good.size() - 1}) { // IV, tag, ciphertext
        std::string damaged = good;
        damaged[offset] ^= 0x01;
        expectMismatch(damaged, kKek);
    }
    std::string longer = good;
    // This raises the first length byte by one. On a little-endian host that makes n 312, against
    // 311 ciphertext bytes.
    longer[h + 32] += 1; // n one larger than the ciphertext
    expectMismatch(longer, kKek);
    // The cut falls inside the tag.
    expectMismatch(good.substr(0, h + 20), kKek);
    expectMismatch(kPlain, kKek); // a plain key stream: first byte 0x01
    expectMismatch("", kKek);
}

TEST(TEEWrapper, HeaderSealTypeIsNotCheckedButItsPresetIs) {
    const std::string good = seal(kPlain, kKek);
    const size_t h = kSealedHeaderIP0.size();
    const std::string body = good.substr(h);
    const std::string noneType = "{\"ParameterPreset\":\"QF1\",\"SealType\":\"NONE\"}";
    // This header names QF1 and the seal type NONE, yet it unseals under IP0. A known preset name
    // is enough. QF2 is refused because it is unknown, and so are a missing preset, a non-string
    // preset and a header that is not an object.
    EXPECT_EQ(unseal(noneType + body, kKek), kPlain);
    for (const std::string header :
         {"{\"ParameterPreset\":\"QF2\",\"SealType\":\"AES-KEK\"}", "{\"SealType\":\"AES-KEK\"}",
          "{\"ParameterPreset\":5,\"SealType\":\"AES-KEK\"}", "[1,2]"})
        expectMismatch(header + body, kKek);
}

TEST(SecretWipe, PlaintextBuffersAreZeroedWhenTheirScopeEnds) {
    std::string text = kPlain;
    Bytes bytes(kPlain.begin(), kPlain.end());
    {
        // Each WipeOnExit zeroes its buffer in place when the scope ends, and the buffer keeps its
        // length.
        const detail::WipeOnExit wipeText(text);
        const detail::WipeOnExit wipeBytes(bytes);
    }
    EXPECT_EQ(text, std::string(kPlain.size(), '\0'));
    EXPECT_EQ(bytes, Bytes(kPlain.size(), 0));
}

TEST(TEEWrapper, SealingConsumesThePlaintextStream) {
    detail::SecretStream in(detail::SecretString(kPlain.begin(), kPlain.end()));
    std::stringstream file;
    TEEWrapper::SaveSealedSecKey(file, ParameterPreset::IP0, in, kKek);
    // Sealing drains the input SecretStream, so no plaintext copy stays in it.
    EXPECT_TRUE(in.str().empty());
    EXPECT_EQ(unseal(file.str(), kKek), kPlain);
}
