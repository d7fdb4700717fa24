#include "arith/WideSums.hpp"

#include <immintrin.h>

namespace zok::detail::wide {

namespace {

struct Columns3 {
    __m512i c0, c1, c2;
};

// c += a b for a = al + 2^52 ah, b likewise (ah, bh < 2^6): al bl, then
// 2^52 (ah bl + al bh), then 2^104 ah bh, each 52 x 52-bit product adding its
// low half to one column and its high half to the next.
inline void mad58(Columns3& c, __m512i al, __m512i ah, __m512i b, __m512i low) {
    const __m512i bl = _mm512_and_si512(b, low), bh = _mm512_srli_epi64(b, kColumnBits);
    c.c0 = _mm512_madd52lo_epu64(c.c0, al, bl);
    c.c1 = _mm512_madd52hi_epu64(c.c1, al, bl);
    c.c1 = _mm512_madd52lo_epu64(c.c1, ah, bl);
    c.c1 = _mm512_madd52lo_epu64(c.c1, al, bh);
    c.c2 = _mm512_madd52hi_epu64(c.c2, ah, bl);
    c.c2 = _mm512_madd52hi_epu64(c.c2, al, bh);
    c.c2 = _mm512_madd52lo_epu64(c.c2, ah, bh);
}

} // namespace

void madPair58Ifma(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    const __m512i low = _mm512_set1_epi64((int64_t{1} << kColumnBits) - 1);
    for (uint64_t i = 0; i < n; i += 8) {
        Columns3 sx{_mm512_loadu_si512(x[0] + i), _mm512_loadu_si512(x[1] + i), _mm512_loadu_si512(x[2] + i)};
        Columns3 sy{_mm512_loadu_si512(y[0] + i), _mm512_loadu_si512(y[1] + i), _mm512_loadu_si512(y[2] + i)};
        for (uint64_t j = 0; j < m; ++j) {
            const __m512i a = _mm512_loadu_si512(d[j] + i);
            const __m512i al = _mm512_and_si512(a, low), ah = _mm512_srli_epi64(a, kColumnBits);
            mad58(sx, al, ah, _mm512_loadu_si512(kx[j] + i), low);
            mad58(sy, al, ah, _mm512_loadu_si512(ky[j] + i), low);
        }
        _mm512_storeu_si512(x[0] + i, sx.c0);
        _mm512_storeu_si512(x[1] + i, sx.c1);
        _mm512_storeu_si512(x[2] + i, sx.c2);
        _mm512_storeu_si512(y[0] + i, sy.c0);
        _mm512_storeu_si512(y[1] + i, sy.c1);
        _mm512_storeu_si512(y[2] + i, sy.c2);
    }
}

void madPair52Ifma(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    for (uint64_t i = 0; i < n; i += 8) {
        __m512i x0 = _mm512_loadu_si512(x[0] + i), x1 = _mm512_loadu_si512(x[1] + i);
        __m512i y0 = _mm512_loadu_si512(y[0] + i), y1 = _mm512_loadu_si512(y[1] + i);
        for (uint64_t j = 0; j < m; ++j) {
            const __m512i a = _mm512_loadu_si512(d[j] + i);
            const __m512i bx = _mm512_loadu_si512(kx[j] + i), by = _mm512_loadu_si512(ky[j] + i);
            x0 = _mm512_madd52lo_epu64(x0, a, bx);
            x1 = _mm512_madd52hi_epu64(x1, a, bx);
            y0 = _mm512_madd52lo_epu64(y0, a, by);
            y1 = _mm512_madd52hi_epu64(y1, a, by);
        }
        _mm512_storeu_si512(x[0] + i, x0);
        _mm512_storeu_si512(x[1] + i, x1);
        _mm512_storeu_si512(y[0] + i, y0);
        _mm512_storeu_si512(y[1] + i, y1);
    }
}

} // namespace zok::detail::wide
