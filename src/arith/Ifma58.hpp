#pragma once

// Exact products of 58-bit residues with the 52-bit multiply-add, summed in the
// column form of Avx512Arith.hpp. Include only from files compiled with
// -mavx512f -mavx512ifma; internal linkage keeps each file's copy its own.
#include "arith/Avx512Arith.hpp"

#include <immintrin.h>

#include <cstdint>

namespace zok::detail::ifma58 {

namespace {

using avx512::Columns;
using avx512::carry;
using avx512::high;
using avx512::lowMask;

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

} // namespace

} // namespace zok::detail::ifma58
