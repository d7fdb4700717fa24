#pragma once

// The generator's one backend: the state record, the byte stream and the samplers built
// on it. The C interface in alea.cpp forwards here.

#include "random/fips202.hpp"

#include <zok/alea.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

struct alea_state {
    int32_t algorithm;
    uint8_t* block;       // one output block of the XOF
    uint64_t blockLength; // rate of the chosen SHAKE
    uint64_t position;    // bytes of block already handed out
    zok::detail::fips202::KeccakState* keccak;
};

namespace zok::detail::alea_builtin {

// Largest HWT count: the 30-bit index draws need every range s = n - 1 - k below 2^30.
inline constexpr size_t kHwtMaxCount = size_t{1} << 30;

alea_state* init(const uint8_t* seed, int algorithm);
int release(alea_state* state);
int reseed(alea_state* state, const uint8_t* seed);

// Squeezes as needed; a read finding the block exhausted squeezes first, even of 0 bytes.
void refillingRead(alea_state& state, uint8_t* dst, size_t len);

// Next len stream bytes; copies straight from the block while it has them.
inline void read(alea_state& state, void* dst, size_t len) {
    if (len != 0 && state.blockLength - state.position >= len) {
        std::memcpy(dst, state.block + state.position, len);
        state.position += len;
    } else {
        refillingRead(state, static_cast<uint8_t*>(dst), len);
    }
}

int getRandomBytes(alea_state* state, uint8_t* dst, size_t len);

// Next sizeof(U) stream bytes as a little-endian word (the host is little-endian).
template <class U>
U word(alea_state& state) {
    U value;
    read(state, &value, sizeof value);
    return value;
}

template <class U>
U wordOrZero(alea_state* state) {
    return state != nullptr ? word<U>(*state) : 0;
}

// Draws below 2^w mod bound are rejected, so that x mod bound is uniform in [0, bound).
template <class U>
U rejectionThreshold(U bound) {
    return static_cast<U>(U{0} - bound) % bound;
}

template <class U>
U wordInRange(alea_state& state, U bound) {
    const U threshold = rejectionThreshold(bound);
    U x;
    do x = word<U>(state);
    while (x < threshold);
    return x % bound;
}

template <class U>
U wordInRangeOrZero(alea_state* state, U bound) {
    return state != nullptr && bound != 0 ? wordInRange(*state, bound) : 0;
}

template <class U>
int wordArray(alea_state* state, U* dst, size_t count) {
    if (state == nullptr || (dst == nullptr && count != 0) || count > SIZE_MAX / sizeof(U)) return ALEA_ERR_INVALID_ARG;
    read(*state, dst, count * sizeof(U));
    return ALEA_OK;
}

// Each element as wordInRange, in index order.
template <class U>
int wordArrayInRange(alea_state* state, U* dst, size_t count, U bound);
template <class T>
int sampleHwt(alea_state* state, T* dst, size_t n, int h);
template <class T>
int sampleCbd(alea_state* state, T* dst, size_t count, size_t eta);
template <class T>
int sampleGaussian(alea_state* state, T* dst, size_t count, double sigma);

} // namespace zok::detail::alea_builtin
