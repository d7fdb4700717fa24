/*
 * Checks alea_hkdf against HKDF computed here from OpenSSL's SHA3-256. hmac hashes the key to 32
 * bytes, zero-pads it to SHA3-256's 136-byte block and applies the inner and outer pads. hkdf
 * extracts a key with the salt as the HMAC key, then expands it block by block with a one-byte
 * counter. The tests compare whole outputs over varied lengths, the exact layout of a 40-byte
 * output, and the argument checks.
 */
#include "OpensslReference.hpp"

#include <zok/alea.h>

#include <gtest/gtest.h>

namespace zok::test {
namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes sha3_256(const Bytes& in) { return opensslDigest(EVP_sha3_256(), in, 32); }

// HMAC-SHA3-256 (FIPS 198-1) keyed with SHA3-256(key), built from OpenSSL's digest.
Bytes hmac(const Bytes& key, const Bytes& message) {
    // The key is hashed even when it is shorter than the block, so the padded key always starts
    // with 32 hash bytes.
    Bytes k0 = sha3_256(key);
    k0.resize(136, 0);
    Bytes inner(136), outer(136);
    for (size_t i = 0; i < 136; ++i) {
        inner[i] = k0[i] ^ 0x36;
        outer[i] = k0[i] ^ 0x5c;
    }
    return sha3_256(concat({outer, sha3_256(concat({inner, message}))}));
}

Bytes hkdf(const Bytes& ikm, const Bytes& salt, const Bytes& info, size_t length) {
    const Bytes prk = hmac(salt, ikm);
    Bytes okm, t;
    // T(i) = HMAC(prk, T(i-1) || info || i), with T(0) empty. The counter is one byte, so 255
    // blocks of 32 give 8160 bytes, the largest length tested.
    for (uint8_t i = 1; okm.size() < length; ++i) {
        t = hmac(prk, concat({t, info, Bytes{i}}));
        okm.insert(okm.end(), t.begin(), t.end());
    }
    // Trims the last block; for 40 bytes, 8 bytes of the second block remain.
    okm.resize(length);
    return okm;
}

Bytes aleaHkdf(const Bytes& ikm, const Bytes& salt, const Bytes& info, size_t length) {
    Bytes okm(length);
    EXPECT_EQ(alea_hkdf(ikm.data(), ikm.size(), salt.data(), salt.size(), info.data(), info.size(), okm.data(), length),
              ALEA_OK);
    return okm;
}

TEST(AleaHkdf, MatchesIndependentComputation) {
    struct Case {
        size_t ikm, salt, info, okm;
    };
    // Lengths across the 32-byte output and the 136-byte block; empty salt and info.
    for (const Case c : {Case{22, 13, 10, 40}, Case{32, 0, 0, 32}, Case{64, 0, 5, 33}, Case{300, 136, 137, 200},
                         Case{1, 200, 0, 8160}}) {
        const Bytes ikm = patternBytes(c.ikm, 1), salt = patternBytes(c.salt, 2), info = patternBytes(c.info, 3);
        EXPECT_EQ(aleaHkdf(ikm, salt, info, c.okm), hkdf(ikm, salt, info, c.okm))
            << c.ikm << " " << c.salt << " " << c.info << " " << c.okm;
    }
}

TEST(AleaHkdf, FortyBytesAreFirstBlockThenEightOfTheSecond) {
    const Bytes ikm = patternBytes(22), info = patternBytes(4, 9);
    // Empty salt: the extract key is SHA3-256 of the empty string.
    const Bytes prk = hmac({}, ikm);
    const Bytes t1 = hmac(prk, concat({info, Bytes{1}}));
    const Bytes t2 = hmac(prk, concat({t1, info, Bytes{2}}));
    EXPECT_EQ(aleaHkdf(ikm, {}, info, 40), concat({t1, Bytes(t2.begin(), t2.begin() + 8)}));
}

TEST(AleaHkdf, RefusesOverlongOutputAndMissingBuffers) {
    const Bytes ikm = patternBytes(16);
    // Asks for one byte over the maximum. The call fails and the buffer keeps its 0xAB fill, so
    // nothing is written before the check.
    Bytes okm(ALEA_HKDF_MAX_OKM + 1, 0xAB);
    EXPECT_EQ(alea_hkdf(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, okm.data(), okm.size()), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(okm, Bytes(okm.size(), 0xAB));
    // A null input with length 4 and a null output for 32 bytes are refused, while a null output
    // of length 0 is accepted.
    EXPECT_EQ(alea_hkdf(nullptr, 4, nullptr, 0, nullptr, 0, okm.data(), 32), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(alea_hkdf(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, nullptr, 32), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(alea_hkdf(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, nullptr, 0), ALEA_OK);
}

} // namespace
} // namespace zok::test
