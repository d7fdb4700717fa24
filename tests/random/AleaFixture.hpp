/*
 * Pairs an alea generator with OpenSSL's SHAKE output for the same seed, so tests can compare the
 * generator byte for byte with an independent stream. SeededStream owns the seed, the generator
 * (released through AleaFree by the unique_ptr) and the first referenceLength reference bytes.
 * continuesAt consumes generator output, so callers must track how many bytes have been drawn and
 * pass that as the offset.
 */
#pragma once

// A generator together with the reference SHAKE stream of its seed.

#include "OpensslReference.hpp"

#include <zok/alea.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace zok::test {

struct AleaFree {
    void operator()(alea_state* state) const { alea_free(state); }
};
using AleaPtr = std::unique_ptr<alea_state, AleaFree>;

// SHAKE128 takes a 32-byte seed; any other algorithm gets 64.
inline size_t seedLength(int algorithm) { return algorithm == ALEA_ALGORITHM_SHAKE128 ? 32 : 64; }

inline const EVP_MD* xofOf(int algorithm) {
    return algorithm == ALEA_ALGORITHM_SHAKE128 ? EVP_shake128() : EVP_shake256();
}

struct SeededStream {
    Bytes seed;
    AleaPtr alea;
    Bytes reference;

    // Members are initialised in declaration order, so seed holds the moved bytes before alea_init
    // and opensslDigest read it.
    SeededStream(Bytes seedBytes, int algorithm, size_t referenceLength)
        : seed(std::move(seedBytes)), alea(alea_init(seed.data(), algorithm)),
          reference(opensslDigest(xofOf(algorithm), seed, referenceLength)) {
        EXPECT_NE(alea, nullptr);
    }
    explicit SeededStream(uint8_t seedStart, int algorithm = ALEA_ALGORITHM_SHAKE256, size_t referenceLength = 8192)
        : SeededStream(patternBytes(seedLength(algorithm), seedStart), algorithm, referenceLength) {}

    // Reference bytes [offset, offset + n) as a little-endian integer.
    template <class U>
    U referenceWord(size_t offset) const {
        U value = 0;
        // Bytes are read from the highest address down, each shifted in below the previous ones,
        // so the byte at offset ends up lowest. For example, bytes 01 02 give 0x0201 as a
        // uint16_t.
        for (size_t i = sizeof(U); i-- > 0;) value = (value << 8) | reference.at(offset + i);
        return value;
    }

    // The generator's next n bytes equal the reference stream from offset on.
    ::testing::AssertionResult continuesAt(size_t offset, size_t n = 32) {
        Bytes next(n);
        alea_get_random_bytes(alea.get(), next.data(), n);
        // offset + n must stay within the reference length, because only the generator's n bytes
        // are bounded here.
        if (std::equal(next.begin(), next.end(), reference.begin() + static_cast<long>(offset)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "stream does not continue at offset " << offset;
    }
};

} // namespace zok::test
