#pragma once

// Four-lane modular helpers for the AVX2 kernels. Include only from files
// compiled with -mavx2. Internal linkage, as for the AVX-512 helpers.
#include "arith/Modular.hpp"

#include <immintrin.h>

#include <cstdint>

namespace zok::detail::avx2 {
namespace {

inline __m256i load(const uint64_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(uint64_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// The high 32 bits of each lane moved to its low half, as the 32-bit multiply
// reads them (a shuffle, which runs beside the shifts and multiplies).
inline __m256i high32(__m256i a) { return _mm256_shuffle_epi32(a, 0xf5); }

// The low 64 bits of a * b per lane.
inline __m256i mulLow(__m256i a, __m256i b) {
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(a, high32(b)), _mm256_mul_epu32(high32(a), b));
    return _mm256_add_epi64(_mm256_mul_epu32(a, b), _mm256_slli_epi64(cross, 32));
}

// The 128-bit products a * b per lane from the four 32-bit limb products.
inline void mulWide(__m256i a, __m256i b, __m256i& high, __m256i& low) {
    const __m256i lowMask = _mm256_set1_epi64x(0xffffffff);
    const __m256i aHi = high32(a), bHi = high32(b);
    const __m256i p00 = _mm256_mul_epu32(a, b), p01 = _mm256_mul_epu32(a, bHi);
    const __m256i p10 = _mm256_mul_epu32(aHi, b), p11 = _mm256_mul_epu32(aHi, bHi);
    // p10 <= (2^32 - 1)^2, so the middle sum cannot overflow.
    const __m256i mid =
        _mm256_add_epi64(_mm256_add_epi64(p10, _mm256_srli_epi64(p00, 32)), _mm256_and_si256(p01, lowMask));
    high = _mm256_add_epi64(_mm256_add_epi64(p11, _mm256_srli_epi64(p01, 32)), _mm256_srli_epi64(mid, 32));
    low = _mm256_or_si256(_mm256_slli_epi64(mid, 32), _mm256_and_si256(p00, lowMask));
}

// floor(a * b / 2^64) per lane (the unused low half is left to the compiler to drop).
inline __m256i mulHigh(__m256i a, __m256i b) {
    __m256i high, low;
    mulWide(a, b, high, low);
    return high;
}

// w x - q quotient mod 2^64. Both low products share one shift.
inline __m256i productDifference(__m256i x, __m256i w, __m256i quotient, __m256i q) {
    const __m256i xHi = high32(x), qHi = high32(q), quotientHi = high32(quotient);
    const __m256i cross =
        _mm256_sub_epi64(_mm256_add_epi64(_mm256_mul_epu32(w, xHi), _mm256_mul_epu32(high32(w), x)),
                         _mm256_add_epi64(_mm256_mul_epu32(q, quotientHi), _mm256_mul_epu32(qHi, quotient)));
    const __m256i low = _mm256_sub_epi64(_mm256_mul_epu32(w, x), _mm256_mul_epu32(q, quotient));
    return _mm256_add_epi64(low, _mm256_slli_epi64(cross, 32));
}

// w x - q floor(w' x / 2^64): w x mod q in [0, 2q).
inline __m256i shoupMulLazy(__m256i x, __m256i w, __m256i wShoup, __m256i q) {
    return productDifference(x, w, mulHigh(x, wShoup), q);
}

// w x - q e, where e = a1 b1 + (a0 b1 >> 32) + (a1 b0 >> 32) for the 32-bit
// halves of x and w' = floor(w 2^64 / q): dropping the low product and the
// middle carries leaves e at most 2 below floor(w' x / 2^64), so the result
// is w x mod q in [0, 4q) for any x.
inline __m256i shoupMulApprox(__m256i x, __m256i w, __m256i wShoup, __m256i q) {
    const __m256i xHigh = high32(x), wShoupHigh = high32(wShoup);
    const __m256i middle = _mm256_add_epi64(_mm256_srli_epi64(_mm256_mul_epu32(x, wShoupHigh), 32),
                                            _mm256_srli_epi64(_mm256_mul_epu32(xHigh, wShoup), 32));
    return productDifference(x, w, _mm256_add_epi64(_mm256_mul_epu32(xHigh, wShoupHigh), middle), q);
}

// x - m when x >= m, else x; x and m below 2^63, where the signed compare is exact.
inline __m256i subtractIfAtLeast(__m256i x, __m256i m) {
    return _mm256_sub_epi64(x, _mm256_andnot_si256(_mm256_cmpgt_epi64(m, x), m));
}

// The Barrett constants of a prime below 2^61, in every lane.
struct BarrettVectors {
    __m256i q, twoQ, twoTo64, twoTo64Shoup, ratio;
    explicit BarrettVectors(const BarrettConstants& k)
        : q(_mm256_set1_epi64x(int64_t(k.q))), twoQ(_mm256_set1_epi64x(int64_t(k.twoQ))),
          twoTo64(_mm256_set1_epi64x(int64_t(k.twoTo64))), twoTo64Shoup(_mm256_set1_epi64x(int64_t(k.twoTo64Shoup))),
          ratio(_mm256_set1_epi64x(int64_t(k.ratio))) {}
};

// (hi 2^64 + lo) mod q by the scalar barrettReduce's steps, for any 128-bit value and q below
// 2^61 (the lazy result, below 4q, stays in the signed compare's range).
inline __m256i barrettReduce(__m256i hi, __m256i lo, const BarrettVectors& k) {
    const __m256i quotient = _mm256_add_epi64(mulHigh(hi, k.twoTo64Shoup), mulHigh(lo, k.ratio));
    __m256i r = _mm256_add_epi64(lo, mulLow(hi, k.twoTo64));
    r = _mm256_sub_epi64(r, mulLow(k.q, quotient));
    return subtractIfAtLeast(subtractIfAtLeast(r, k.twoQ), k.q);
}

} // namespace
} // namespace zok::detail::avx2
