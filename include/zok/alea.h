/*
 * alea: deterministic random generator over the SHAKE extendable-output functions.
 *
 * A generator made from a seed yields exactly the SHAKE128 or SHAKE256 output
 * stream of that seed, however the reads are split. Integers, bounded integers and
 * the small-integer samplers below are fixed functions of that stream, so equal
 * seeds reproduce equal draws for equal call sequences.
 *
 * Status values of the functions that return one:
 *   ALEA_OK (0)               success
 *   ALEA_ERR_INVALID_ARG (1)  refused input (null pointer with a nonzero length, bound 0,
 *                             eta outside 1..63, n = 0, n above 2^30 or h outside 0..n,
 *                             odd Gaussian count or unusable sigma, okm_len above 8160);
 *                             nothing is written and no stream byte is consumed
 *   ALEA_ERR_NO_MEMORY (3)    the HWT scratch array could not be allocated; the
 *                             destination has been zeroed
 *
 * None of these functions throws: failures are the status values above or, where a
 * function returns no status, the stated fallback value.
 *
 * A state must not be used by two threads at once; separate states are independent.
 */
#ifndef ZOK_ALEA_H
#define ZOK_ALEA_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define ALEA_API __attribute__((visibility("default")))
#else
#define ALEA_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ALEA_ALGORITHM_SHAKE128 0 /* 32-byte seed, 168-byte blocks */
#define ALEA_ALGORITHM_SHAKE256 1 /* 64-byte seed, 136-byte blocks */

#define ALEA_OK 0
#define ALEA_ERR_INVALID_ARG 1
#define ALEA_ERR_NO_MEMORY 3

/* Largest output of alea_hkdf: 255 blocks of 32 bytes. */
#define ALEA_HKDF_MAX_OKM 8160

typedef struct alea_state alea_state;

/* Reads exactly 32 (SHAKE128) or 64 (SHAKE256) seed bytes. Returns null for another
 * algorithm, a null seed or a failed allocation. */
ALEA_API alea_state* alea_init(const uint8_t* seed, int algorithm);
/* Releases the state; null is accepted. Returns ALEA_OK. */
ALEA_API int alea_free(alea_state* state);
/* Restarts the stream as that of a new generator on seed (same algorithm). */
ALEA_API int alea_reseed(alea_state* state, const uint8_t* seed);

ALEA_API int alea_get_random_bytes(alea_state* state, uint8_t* dst, size_t len);
/* Next 4 / 8 stream bytes, little-endian. A null state yields 0. */
ALEA_API uint32_t alea_get_random_uint32(alea_state* state);
ALEA_API uint64_t alea_get_random_uint64(alea_state* state);
/* Uniform in [0, bound) by rejection of draws below 2^w mod bound. Bound 0 (an
 * empty range) or a null state yields 0 and consumes nothing. */
ALEA_API uint32_t alea_get_random_uint32_in_range(alea_state* state, uint32_t bound);
ALEA_API uint64_t alea_get_random_uint64_in_range(alea_state* state, uint64_t bound);

ALEA_API int alea_get_random_uint32_array(alea_state* state, uint32_t* dst, size_t count);
ALEA_API int alea_get_random_uint64_array(alea_state* state, uint64_t* dst, size_t count);
ALEA_API int alea_get_random_uint32_array_in_range(alea_state* state, uint32_t* dst, size_t count, uint32_t bound);
ALEA_API int alea_get_random_uint64_array_in_range(alea_state* state, uint64_t* dst, size_t count, uint64_t bound);

/* n coefficients, exactly h of them +1 or -1, the rest 0 (1 <= n <= 2^30, 0 <= h <= n). */
ALEA_API int alea_sample_hwt_int32_array(alea_state* state, int32_t* dst, size_t n, int h);
ALEA_API int alea_sample_hwt_int64_array(alea_state* state, int64_t* dst, size_t n, int h);

/* Centred binomial in [-eta, eta], 1 <= eta <= 63; 2 * ceil(eta / 8) bytes per value. */
ALEA_API int alea_sample_cbd_int32_array(alea_state* state, int32_t* dst, size_t count, size_t eta);
ALEA_API int alea_sample_cbd_int64_array(alea_state* state, int64_t* dst, size_t count, size_t eta);

/* Rounded Box-Muller Gaussian of standard deviation sigma; count must be even, sigma
 * finite, non-negative and small enough that 6.67 * sigma fits the output type. */
ALEA_API int alea_sample_gaussian_int32_array(alea_state* state, int32_t* dst, size_t count, double sigma);
ALEA_API int alea_sample_gaussian_int64_array(alea_state* state, int64_t* dst, size_t count, double sigma);

/* RFC 5869 HKDF over HMAC-SHA3-256 keyed with SHA3-256(key); okm_len <= 8160. */
ALEA_API int alea_hkdf(const uint8_t* ikm, size_t ikm_len, const uint8_t* salt, size_t salt_len, const uint8_t* info,
                       size_t info_len, uint8_t* okm, size_t okm_len);

#ifdef __cplusplus
}
#endif

#endif /* ZOK_ALEA_H */
