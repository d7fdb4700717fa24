#include "arith/Avx2Arith.hpp"
#include "decrypt/CentredFloats.hpp"

namespace zok::detail {

namespace {

// m < 2^63 to the nearest double: its two 32-bit halves convert exactly by the
// exponent trick, and their sum rounds once, as the scalar conversion does.
inline __m256d toDouble(__m256i m) {
    const __m256i lowMask = _mm256_set1_epi64x(0xffffffff);
    const __m256d high = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(m, 32), _mm256_set1_epi64x(0x4530000000000000))),
        _mm256_set1_pd(0x1p84));
    const __m256d low = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(m, lowMask), _mm256_set1_epi64x(0x4330000000000000))),
        _mm256_set1_pd(0x1p52));
    return _mm256_add_pd(high, low);
}

} // namespace

// The magnitude converted, then the sign set: rounding to nearest is symmetric.
void centredFloatsAvx2(const uint64_t* v, uint64_t q, double inverseScale, float* out, uint64_t n) {
    const __m256i qv = _mm256_set1_epi64x(static_cast<long long>(q));
    const __m256i half = _mm256_set1_epi64x(static_cast<long long>(q / 2));
    const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(uint64_t{1} << 63));
    const __m256d scale = _mm256_set1_pd(inverseScale);
    for (uint64_t j = 0; j < n; j += 4) {
        const __m256i r = avx2::subtractIfAtLeast(avx2::load(v + j), qv);
        const __m256i negative = _mm256_cmpgt_epi64(r, half);
        const __m256i magnitude = _mm256_blendv_epi8(r, _mm256_sub_epi64(qv, r), negative);
        const __m256d value = _mm256_or_pd(toDouble(magnitude), _mm256_castsi256_pd(_mm256_and_si256(negative, sign)));
        _mm_storeu_ps(out + j, _mm256_cvtpd_ps(_mm256_mul_pd(value, scale)));
    }
}

} // namespace zok::detail
