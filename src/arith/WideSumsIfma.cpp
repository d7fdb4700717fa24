/*
 * Multiply-add kernels on AVX-512 IFMA. Two batched kernels add, lane by lane, each row d[j] times
 * key rows kx[j] and ky[j] into the x and y accumulator arrays in place, and a segmented dot
 * product reduces each segment modulo a prime. Accumulators stay in registers across all m key
 * rows of an eight-lane block and are stored once, so x and y leave uncarried column sums. Only
 * segmentDotsIfma carries and reduces, joining its columns into a 128-bit value for Barrett
 * reduction. Every step reads and writes eight words, so n and len are taken as multiples of 8.
 */
#include "arith/WideSums.hpp"

#include "arith/Ifma58.hpp"
#include "arith/WideSumsPrefetch.hpp"

namespace zok::detail::wide {

using ifma58::Columns;

// Three-column form: every operand is split into its lowMask part and its ifma58::high part, and
// ifma58::mad adds their products into the columns of sx or sy.
void madPair58Ifma(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    const __m512i low = ifma58::lowMask();
    for (uint64_t i = 0; i < n; i += 8) {
        Columns sx{_mm512_loadu_si512(x[0] + i), _mm512_loadu_si512(x[1] + i), _mm512_loadu_si512(x[2] + i)};
        Columns sy{_mm512_loadu_si512(y[0] + i), _mm512_loadu_si512(y[1] + i), _mm512_loadu_si512(y[2] + i)};
        for (uint64_t j = 0; j < m; ++j) {
            const __m512i a = _mm512_loadu_si512(d[j] + i);
            const __m512i al = _mm512_and_si512(a, low), ah = ifma58::high(a);
            const __m512i bx = _mm512_loadu_si512(kx[j] + i), by = _mm512_loadu_si512(ky[j] + i);
            // Only the key rows are prefetched, 32 words past the current block; d[j] is not.
            prefetch(kx[j] + i, ky[j] + i);
            ifma58::mad(sx, al, ah, _mm512_and_si512(bx, low), ifma58::high(bx));
            ifma58::mad(sy, al, ah, _mm512_and_si512(by, low), ifma58::high(by));
        }
        _mm512_storeu_si512(x[0] + i, sx.c0);
        _mm512_storeu_si512(x[1] + i, sx.c1);
        _mm512_storeu_si512(x[2] + i, sx.c2);
        _mm512_storeu_si512(y[0] + i, sy.c0);
        _mm512_storeu_si512(y[1] + i, sy.c1);
        _mm512_storeu_si512(y[2] + i, sy.c2);
    }
}

// A segment's lanes each sum at most 512 products (less than 3 * 2^52 per column
// each), so no carry is due before the lanes are carried and added up.
void segmentDotsIfma(const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t len, const BarrettConstants& m,
                     uint64_t* out) {
    const __m512i low = ifma58::lowMask(), zero = _mm512_setzero_si512();
    // Only whole segments are summed. With n = 1000 and len = 512, out[0] is written and the last
    // 488 words are skipped.
    for (uint64_t f = 0; f < n / len; ++f) {
        Columns sum{zero, zero, zero};
        for (uint64_t u = f * len; u < (f + 1) * len; u += 8) {
            const __m512i x = _mm512_loadu_si512(a + u), y = _mm512_loadu_si512(b + u);
            ifma58::mad(sum, _mm512_and_si512(x, low), ifma58::high(x), _mm512_and_si512(y, low), ifma58::high(y));
        }
        ifma58::carry(sum, low);
        // Each carried column is added across the eight lanes, then placed at shift 0, kColumnBits
        // or 2·kColumnBits.
        const unsigned __int128 value =
            (static_cast<unsigned __int128>(_mm512_reduce_add_epi64(sum.c2)) << (2 * kColumnBits)) +
            (static_cast<unsigned __int128>(_mm512_reduce_add_epi64(sum.c1)) << kColumnBits) +
            static_cast<uint64_t>(_mm512_reduce_add_epi64(sum.c0));
        out[f] = barrettReduce(static_cast<uint64_t>(value >> 64), static_cast<uint64_t>(value), m);
    }
}

// Two-column form: madd52lo adds the low 52 bits of each product of the inputs' low 52 bits into
// x0 or y0, and madd52hi adds the high 52 bits into x1 or y1. A lane's value is column 0 plus
// column 1 times 2^52.
void madPair52Ifma(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n) {
    for (uint64_t i = 0; i < n; i += 8) {
        __m512i x0 = _mm512_loadu_si512(x[0] + i), x1 = _mm512_loadu_si512(x[1] + i);
        __m512i y0 = _mm512_loadu_si512(y[0] + i), y1 = _mm512_loadu_si512(y[1] + i);
        for (uint64_t j = 0; j < m; ++j) {
            const __m512i a = _mm512_loadu_si512(d[j] + i);
            const __m512i bx = _mm512_loadu_si512(kx[j] + i), by = _mm512_loadu_si512(ky[j] + i);
            prefetch(kx[j] + i, ky[j] + i);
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
