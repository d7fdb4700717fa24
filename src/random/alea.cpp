// The exported C interface of the generator; every function forwards to the backend.
#include "random/alea-builtin.hpp"

#include <zok/alea.h>

namespace backend = zok::detail::alea_builtin;

extern "C" {

// The state returned here is what every other function in this block takes, and alea_free hands it
// back to the backend.
alea_state* alea_init(const uint8_t* seed, int algorithm) { return backend::init(seed, algorithm); }

int alea_free(alea_state* state) { return backend::release(state); }

int alea_reseed(alea_state* state, const uint8_t* seed) { return backend::reseed(state, seed); }

int alea_get_random_bytes(alea_state* state, uint8_t* dst, size_t len) {
    return backend::getRandomBytes(state, dst, len);
}

// A null state gives 0, which cannot be told apart from a drawn zero; otherwise the next four
// stream bytes are read as a little-endian word.
uint32_t alea_get_random_uint32(alea_state* state) { return backend::wordOrZero<uint32_t>(state); }

uint64_t alea_get_random_uint64(alea_state* state) { return backend::wordOrZero<uint64_t>(state); }

// A null state or a bound of 0 gives 0. Otherwise words below 2^32 mod bound are redrawn. For
// bound 3, 2^32 mod 3 = 1, so only 0 is rejected, and the 2^32 - 1 remaining words split evenly
// over the three residues.
uint32_t alea_get_random_uint32_in_range(alea_state* state, uint32_t bound) {
    return backend::wordInRangeOrZero(state, bound);
}

// The same rejection with 64-bit words, where the threshold is 2^64 mod bound.
uint64_t alea_get_random_uint64_in_range(alea_state* state, uint64_t bound) {
    return backend::wordInRangeOrZero(state, bound);
}

// Fails on a null state, on a null dst with a nonzero count, or when count * 4 would overflow
// size_t. A count of 0 still passes through a read of zero bytes.
int alea_get_random_uint32_array(alea_state* state, uint32_t* dst, size_t count) {
    return backend::wordArray(state, dst, count);
}

int alea_get_random_uint64_array(alea_state* state, uint64_t* dst, size_t count) {
    return backend::wordArray(state, dst, count);
}

int alea_get_random_uint32_array_in_range(alea_state* state, uint32_t* dst, size_t count, uint32_t bound) {
    return backend::wordArrayInRange(state, dst, count, bound);
}

int alea_get_random_uint64_array_in_range(alea_state* state, uint64_t* dst, size_t count, uint64_t bound) {
    return backend::wordArrayInRange(state, dst, count, bound);
}

int alea_sample_hwt_int32_array(alea_state* state, int32_t* dst, size_t n, int h) {
    return backend::sampleHwt(state, dst, n, h);
}

int alea_sample_hwt_int64_array(alea_state* state, int64_t* dst, size_t n, int h) {
    return backend::sampleHwt(state, dst, n, h);
}

int alea_sample_cbd_int32_array(alea_state* state, int32_t* dst, size_t count, size_t eta) {
    return backend::sampleCbd(state, dst, count, eta);
}

int alea_sample_cbd_int64_array(alea_state* state, int64_t* dst, size_t count, size_t eta) {
    return backend::sampleCbd(state, dst, count, eta);
}

int alea_sample_gaussian_int32_array(alea_state* state, int32_t* dst, size_t count, double sigma) {
    return backend::sampleGaussian(state, dst, count, sigma);
}

int alea_sample_gaussian_int64_array(alea_state* state, int64_t* dst, size_t count, double sigma) {
    return backend::sampleGaussian(state, dst, count, sigma);
}

} // extern "C"
