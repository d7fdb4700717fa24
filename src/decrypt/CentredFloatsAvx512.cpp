/*
 * Decodes eight residues per step with AVX-512, producing the same floats as the portable loop.
 */
#include "decrypt/CentredFloats.hpp"

#include <immintrin.h>

namespace zok::detail {

void centredFloatsAvx512(const uint64_t* v, uint64_t q, double inverseScale, float* out, uint64_t n) {
    const __m512i qv = _mm512_set1_epi64(static_cast<long long>(q));
    const __m512i half = _mm512_set1_epi64(static_cast<long long>(q / 2));
    const __m512d scale = _mm512_set1_pd(inverseScale);
    for (uint64_t j = 0; j < n; j += 8) {
        const __m512i x = _mm512_loadu_si512(v + j);
        // The unsigned minimum picks x - q when x >= q. Otherwise the subtraction wraps around to
        // a huge value, so x itself is kept.
        const __m512i r = _mm512_min_epu64(x, _mm512_sub_epi64(x, qv));
        const __m512i centred = _mm512_mask_sub_epi64(r, _mm512_cmpgt_epu64_mask(r, half), r, qv);
        // Rounds to nearest, as the scalar conversion does.
        _mm256_storeu_ps(out + j, _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_cvtepi64_pd(centred), scale)));
    }
}

} // namespace zok::detail
