#include "arith/Avx512Arith.hpp"
#include "arith/WideSums.hpp"

namespace zok::detail::wide {

using namespace avx512;

// Carries the columns in registers (c0, c1 < 2^52 after it), joins them into the
// 128-bit value hi 2^64 + lo and reduces that as the scalar kernel does.
void reduceAndClearAvx512(uint64_t* const* c, uint64_t columns, uint64_t n, const BarrettConstants& m,
                          uint64_t* out) {
    const BarrettVectors k(m);
    const __m512i low = _mm512_set1_epi64((int64_t{1} << kColumnBits) - 1);
    const __m512i zero = _mm512_setzero_si512();
    for (uint64_t i = 0; i < n; i += 8) {
        __m512i c0 = _mm512_loadu_si512(c[0] + i), c1 = _mm512_loadu_si512(c[1] + i);
        __m512i c2 = columns == 3 ? _mm512_loadu_si512(c[2] + i) : zero;
        c1 = _mm512_add_epi64(c1, _mm512_srli_epi64(c0, kColumnBits));
        c0 = _mm512_and_si512(c0, low);
        c2 = _mm512_add_epi64(c2, _mm512_srli_epi64(c1, kColumnBits));
        c1 = _mm512_and_si512(c1, low);
        const __m512i lo = _mm512_or_si512(c0, _mm512_slli_epi64(c1, kColumnBits));
        const __m512i hi =
            _mm512_or_si512(_mm512_srli_epi64(c1, 64 - kColumnBits), _mm512_slli_epi64(c2, 2 * kColumnBits - 64));
        _mm512_storeu_si512(out + i, barrettReduce<true>(hi, lo, k));
        for (uint64_t col = 0; col < columns; ++col) _mm512_storeu_si512(c[col] + i, zero);
    }
}

} // namespace zok::detail::wide
