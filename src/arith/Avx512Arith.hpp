#pragma once

// Eight-lane modular helpers for the AVX-512 kernels. Include only from files
// compiled with -mavx512f -mavx512dq. The helpers have internal linkage so that
// files built for different instruction sets never share a copy.
#include "arith/Modular.hpp"

#include <immintrin.h>

namespace zok::detail::avx512 {
namespace {

// floor(a * b / 2^64) per lane for a < 2^62 and any b.
inline __m512i mulHigh(__m512i a, __m512i b) {
    const __m512i lowMask = _mm512_set1_epi64(0xffffffff);
    const __m512i aHi = _mm512_srli_epi64(a, 32), bHi = _mm512_srli_epi64(b, 32);
    const __m512i p00 = _mm512_mul_epu32(a, b), p01 = _mm512_mul_epu32(a, bHi);
    const __m512i p10 = _mm512_mul_epu32(aHi, b), p11 = _mm512_mul_epu32(aHi, bHi);
    // p10 < 2^62, so the middle sum cannot overflow.
    const __m512i mid =
        _mm512_add_epi64(_mm512_add_epi64(p10, _mm512_srli_epi64(p00, 32)), _mm512_and_si512(p01, lowMask));
    return _mm512_add_epi64(_mm512_add_epi64(p11, _mm512_srli_epi64(p01, 32)), _mm512_srli_epi64(mid, 32));
}

// x - m when x >= m, else x (unsigned wrap makes the difference large).
inline __m512i subtractIfAtLeast(__m512i x, __m512i m) { return _mm512_min_epu64(x, _mm512_sub_epi64(x, m)); }

// floor(a * b / 2^64) per lane for any a and b: mulHigh's steps with the
// middle terms summed in 32-bit halves.
inline __m512i mulHighAny(__m512i a, __m512i b) {
    const __m512i lowMask = _mm512_set1_epi64(0xffffffff);
    const __m512i aHi = _mm512_srli_epi64(a, 32), bHi = _mm512_srli_epi64(b, 32);
    const __m512i p00 = _mm512_mul_epu32(a, b), p01 = _mm512_mul_epu32(a, bHi);
    const __m512i p10 = _mm512_mul_epu32(aHi, b), p11 = _mm512_mul_epu32(aHi, bHi);
    const __m512i mid = _mm512_add_epi64(_mm512_add_epi64(_mm512_and_si512(p10, lowMask), _mm512_srli_epi64(p00, 32)),
                                         _mm512_and_si512(p01, lowMask));
    const __m512i high = _mm512_add_epi64(_mm512_srli_epi64(p01, 32), _mm512_srli_epi64(p10, 32));
    return _mm512_add_epi64(_mm512_add_epi64(p11, high), _mm512_srli_epi64(mid, 32));
}

// The scalar BarrettConstants, one per lane.
struct BarrettVectors {
    __m512i q, twoQ, twoTo64, twoTo64Shoup, ratio;
    explicit BarrettVectors(const BarrettConstants& k)
        : q(_mm512_set1_epi64(k.q)), twoQ(_mm512_set1_epi64(k.twoQ)), twoTo64(_mm512_set1_epi64(k.twoTo64)),
          twoTo64Shoup(_mm512_set1_epi64(k.twoTo64Shoup)), ratio(_mm512_set1_epi64(k.ratio)) {}
};

// (hi 2^64 + lo) mod q by the scalar barrettReduce's steps, for hi < 2^62, or
// for any hi when kAnyHigh.
template <bool kAnyHigh = false>
inline __m512i barrettReduce(__m512i hi, __m512i lo, const BarrettVectors& k) {
    // ratio = floor(2^64 / q) < 2^62 satisfies mulHigh's bound on its first argument.
    const __m512i hiQuotient = kAnyHigh ? mulHighAny(hi, k.twoTo64Shoup) : mulHigh(hi, k.twoTo64Shoup);
    const __m512i quotient = _mm512_add_epi64(hiQuotient, mulHigh(k.ratio, lo));
    __m512i r = _mm512_add_epi64(lo, _mm512_mullo_epi64(hi, k.twoTo64));
    r = _mm512_sub_epi64(r, _mm512_mullo_epi64(k.q, quotient));
    return subtractIfAtLeast(subtractIfAtLeast(r, k.twoQ), k.q);
}

// w x - q floor(w' x / 2^64): w x mod q in [0, 2q), for x < 2^62.
inline __m512i shoupMulLazy(__m512i x, __m512i w, __m512i wShoup, __m512i q) {
    return _mm512_sub_epi64(_mm512_mullo_epi64(w, x), _mm512_mullo_epi64(q, mulHigh(x, wShoup)));
}

// w x - q e, where e = a1 b1 + (a0 b1 >> 32) + (a1 b0 >> 32) for the 32-bit
// halves of x and w' = floor(w 2^64 / q) (wShoupHigh = w' >> 32): dropping
// the low product and the middle carries leaves e at most 2 below
// floor(w' x / 2^64), so the result is w x mod q in [0, 4q) for any x.
inline __m512i shoupMulApprox(__m512i x, __m512i w, __m512i wShoup, __m512i wShoupHigh, __m512i q) {
    const __m512i xHigh = _mm512_srli_epi64(x, 32);
    const __m512i middle = _mm512_add_epi64(_mm512_srli_epi64(_mm512_mul_epu32(x, wShoupHigh), 32),
                                            _mm512_srli_epi64(_mm512_mul_epu32(xHigh, wShoup), 32));
    const __m512i quotient = _mm512_add_epi64(_mm512_mul_epu32(xHigh, wShoupHigh), middle);
    return _mm512_sub_epi64(_mm512_mullo_epi64(w, x), _mm512_mullo_epi64(q, quotient));
}

// Exact sums held in three 64-bit columns of weights 1, 2^52 and 2^104 per lane.
constexpr int kColumnBits = 52;

struct Columns {
    __m512i c0, c1, c2;
};

// 2^bits - 1 per lane.
inline __m512i lowBits(int bits) { return _mm512_set1_epi64((int64_t{1} << bits) - 1); }

// x >> bits per lane (the masked form: g++ 12 flags the plain one's undefined pass-through in some callers).
inline __m512i shiftRight(__m512i x, unsigned bits) { return _mm512_maskz_srli_epi64(0xFF, x, bits); }

inline __m512i lowMask() { return lowBits(kColumnBits); }

inline __m512i high(__m512i x) { return shiftRight(x, kColumnBits); }

// Moves the bits above 52 of c0 into c1 and of c1 into c2, keeping the value.
inline void carry(Columns& c, __m512i low) {
    c.c1 = _mm512_add_epi64(c.c1, high(c.c0));
    c.c0 = _mm512_and_si512(c.c0, low);
    c.c2 = _mm512_add_epi64(c.c2, high(c.c1));
    c.c1 = _mm512_and_si512(c.c1, low);
}

} // namespace
} // namespace zok::detail::avx512
