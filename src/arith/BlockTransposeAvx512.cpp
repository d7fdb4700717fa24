#include "arith/BlockTranspose.hpp"

#include <immintrin.h>

namespace zok::detail::transpose {

// Rows x0 .. x7 of a block become its columns in three rounds: pairs of words,
// pairs of 128-bit lanes, then halves.
void blocks8Avx512(const uint64_t* in, uint64_t inStride, uint64_t inStep, uint64_t* out, uint64_t outStride,
                   uint64_t outStep, uint64_t count) {
    const __m512i pairsLow = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
    const __m512i pairsHigh = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
    for (uint64_t b = 0; b < count; ++b, in += inStep, out += outStep) {
        __m512i x[8];
        for (uint64_t c = 0; c < 8; ++c) x[c] = _mm512_loadu_si512(in + c * inStride);
        // t[2k] = words 0, 2, 4, 6 of rows 2k and 2k + 1 interleaved; t[2k + 1] the odd words.
        __m512i t[8];
        for (uint64_t k = 0; k < 4; ++k) {
            t[2 * k] = _mm512_unpacklo_epi64(x[2 * k], x[2 * k + 1]);
            t[2 * k + 1] = _mm512_unpackhi_epi64(x[2 * k], x[2 * k + 1]);
        }
        // u[h][w]: word w and w + 4 of rows 4h .. 4h + 3, for w < 4.
        __m512i u[2][4];
        for (uint64_t h = 0; h < 2; ++h) {
            const __m512i* s = t + 4 * h;
            u[h][0] = _mm512_permutex2var_epi64(s[0], pairsLow, s[2]);
            u[h][1] = _mm512_permutex2var_epi64(s[1], pairsLow, s[3]);
            u[h][2] = _mm512_permutex2var_epi64(s[0], pairsHigh, s[2]);
            u[h][3] = _mm512_permutex2var_epi64(s[1], pairsHigh, s[3]);
        }
        for (uint64_t w = 0; w < 4; ++w) {
            _mm512_storeu_si512(out + w * outStride, _mm512_shuffle_i64x2(u[0][w], u[1][w], 0x44));
            _mm512_storeu_si512(out + (w + 4) * outStride, _mm512_shuffle_i64x2(u[0][w], u[1][w], 0xEE));
        }
    }
}

} // namespace zok::detail::transpose
