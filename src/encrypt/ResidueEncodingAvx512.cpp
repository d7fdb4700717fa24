/*
 * AVX-512 form of the portable kernel, handling eight floats per iteration with the same rounding
 * offset, truncation and sign handling. Any group of eight with a lane too large for 64-bit
 * conversion, and any tail shorter than eight, goes to the portable kernel.
 */
#include "encrypt/ResidueEncoding.hpp"

#include <immintrin.h>

namespace zok::detail {

void roundToResiduesAvx512(const float* values, uint64_t n, double scale, const BarrettConstants& c, uint64_t* out) {
    const __m512d vscale = _mm512_set1_pd(scale);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d minusHalf = _mm512_set1_pd(-0.5);
    const __m512d zero = _mm512_setzero_pd();
    const __m512d twoTo63 = _mm512_set1_pd(9223372036854775808.0);
    const __m512d inverseQ = _mm512_set1_pd(1.0 / static_cast<double>(c.q));
    const __m512i q = _mm512_set1_epi64(static_cast<long long>(c.q));
    const __m512i zeroInt = _mm512_setzero_si512();

    uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The eight floats are widened to doubles before scaling, as the portable kernel does.
        const __m512d x = _mm512_cvtps_pd(_mm256_loadu_ps(values + i));
        // Zero and negative inputs get -0.5 because only a strictly greater compare selects +0.5;
        // x 0 gives t -0.5 and residue 0.
        const __m512d offset = _mm512_mask_blend_pd(_mm512_cmp_pd_mask(x, zero, _CMP_GT_OQ), minusHalf, half);
        // Product and offset rounded separately, as in the portable kernel (no fused multiply-add).
        const __m512d t = _mm512_add_pd(_mm512_mul_pd(x, vscale), offset);
        const __m512d magnitude = _mm512_roundscale_pd(_mm512_abs_pd(t), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // The unsigned conversion and the double quotient are exact only below 2^63, so one large
        // lane sends all eight values through the portable path.
        if (_mm512_cmp_pd_mask(magnitude, twoTo63, _CMP_GE_OQ) != 0) {
            roundToResiduesPortable(values + i, 8, scale, c, out + i);
            continue;
        }
        const __m512i v = _mm512_cvttpd_epu64(magnitude);
        // The quotient estimate is within one of floor(v / q), so r lies in [-q, 2q).
        const __m512d quotient =
            _mm512_roundscale_pd(_mm512_mul_pd(magnitude, inverseQ), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // v minus the estimated quotient times q, in 64-bit lanes; an estimate that is one too
        // high wraps to a negative signed value.
        __m512i r = _mm512_sub_epi64(v, _mm512_mullo_epi64(_mm512_cvttpd_epu64(quotient), q));
        // These two corrections bring r from [-q, 2q) into [0, q): add q to negative lanes, then
        // subtract q from lanes at or above q.
        r = _mm512_mask_add_epi64(r, _mm512_cmplt_epi64_mask(r, zeroInt), r, q);
        r = _mm512_mask_sub_epi64(r, _mm512_cmpge_epu64_mask(r, q), r, q);
        // Only lanes with negative t and a nonzero remainder become q - r, which matches the
        // portable r != 0 rule.
        const __mmask8 negative = _mm512_cmp_pd_mask(t, zero, _CMP_LT_OQ) & _mm512_test_epi64_mask(r, r);
        r = _mm512_mask_sub_epi64(r, negative, q, r);
        _mm512_storeu_si512(out + i, r);
    }
    // Fewer than eight values remain, so they go to the portable kernel.
    if (i < n) roundToResiduesPortable(values + i, n - i, scale, c, out + i);
}

} // namespace zok::detail
