#pragma once

// Exact products of 58-bit residues with the 52-bit multiply-add. Include only
// from files compiled with -mavx512f -mavx512ifma; internal linkage keeps each
// file's copy its own.
#include <immintrin.h>

#include <cstdint>

namespace zok::detail::ifma58 {

namespace {

constexpr int kColumnBits = 52;

// A sum held in three 64-bit columns of weights 1, 2^52 and 2^104 per lane.
struct Columns {
    __m512i c0, c1, c2;
};

inline __m512i lowMask() { return _mm512_set1_epi64((int64_t{1} << kColumnBits) - 1); }

// x >> 52 per lane (the masked form: g++ 12 flags the plain one's undefined pass-through in some callers).
inline __m512i high(__m512i x) { return _mm512_maskz_srli_epi64(0xFF, x, kColumnBits); }

// c += a b for a = al + 2^52 ah and b = bl + 2^52 bh (ah, bh < 2^6): al bl, then
// 2^52 (ah bl + al bh), then 2^104 ah bh, each product adding its low 52 bits
// to one column and its high bits to the next. A column gains less than
// 3 * 2^52 per product.
inline void mad(Columns& c, __m512i al, __m512i ah, __m512i bl, __m512i bh) {
    c.c0 = _mm512_madd52lo_epu64(c.c0, al, bl);
    c.c1 = _mm512_madd52hi_epu64(c.c1, al, bl);
    c.c1 = _mm512_madd52lo_epu64(c.c1, ah, bl);
    c.c1 = _mm512_madd52lo_epu64(c.c1, al, bh);
    c.c2 = _mm512_madd52hi_epu64(c.c2, ah, bl);
    c.c2 = _mm512_madd52hi_epu64(c.c2, al, bh);
    c.c2 = _mm512_madd52lo_epu64(c.c2, ah, bh);
}

// Moves the bits above 52 of c0 into c1 and of c1 into c2, keeping the value.
inline void carry(Columns& c, __m512i low) {
    c.c1 = _mm512_add_epi64(c.c1, high(c.c0));
    c.c0 = _mm512_and_si512(c.c0, low);
    c.c2 = _mm512_add_epi64(c.c2, high(c.c1));
    c.c1 = _mm512_and_si512(c.c1, low);
}

} // namespace

} // namespace zok::detail::ifma58
