#include "arith/Avx512Arith.hpp"
#include "arith/WideSums.hpp"

namespace zok::detail::wide {

using namespace avx512;

// Each set is carried in registers (c0, c1 < 2^52 after it) and added; the sum,
// carried again, is joined into the 128-bit value hi 2^64 + lo and reduced as
// the scalar kernel does.
void reduceAndClearAvx512(uint64_t* const* c, uint64_t columns, uint64_t sets, uint64_t n, const BarrettConstants& m,
                          uint64_t* out) {
    const BarrettVectors k(m);
    const __m512i low = lowMask();
    const __m512i zero = _mm512_setzero_si512();
    for (uint64_t i = 0; i < n; i += 8) {
        Columns total{zero, zero, zero};
        for (uint64_t s = 0; s < sets; ++s) {
            uint64_t* const* set = c + s * columns;
            Columns part{_mm512_loadu_si512(set[0] + i), _mm512_loadu_si512(set[1] + i),
                         columns == 3 ? _mm512_loadu_si512(set[2] + i) : zero};
            carry(part, low);
            total = {_mm512_add_epi64(total.c0, part.c0), _mm512_add_epi64(total.c1, part.c1),
                     _mm512_add_epi64(total.c2, part.c2)};
            for (uint64_t col = 0; col < columns; ++col) _mm512_storeu_si512(set[col] + i, zero);
        }
        carry(total, low);
        const __m512i lo = _mm512_or_si512(total.c0, _mm512_slli_epi64(total.c1, kColumnBits));
        const __m512i hi = _mm512_or_si512(_mm512_srli_epi64(total.c1, 64 - kColumnBits),
                                           _mm512_slli_epi64(total.c2, 2 * kColumnBits - 64));
        _mm512_storeu_si512(out + i, barrettReduce<true>(hi, lo, k));
    }
}

} // namespace zok::detail::wide
