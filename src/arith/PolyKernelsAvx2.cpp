#include "arith/Avx2Arith.hpp"
#include "arith/PolyKernels.hpp"

namespace zok::detail::poly {

namespace {

using namespace avx2;

inline __m256i load(const uint64_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void store(uint64_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

struct ShortBarrettVectors {
    __m256i q, ratio;
    __m128i down, up; // shift counts s - 1 and 65 - s
    explicit ShortBarrettVectors(const ShortBarrett& c)
        : q(_mm256_set1_epi64x(static_cast<long long>(c.q))),
          ratio(_mm256_set1_epi64x(static_cast<long long>(c.ratio))), down(_mm_cvtsi32_si128(static_cast<int>(c.s - 1))),
          up(_mm_cvtsi32_si128(static_cast<int>(65 - c.s))) {}
};

// a b mod q for a, b < q < 2^61: the steps of mulModShort on the 128-bit
// product, which comes from the four 32-bit limb products.
inline __m256i mulMod(__m256i a, __m256i b, const ShortBarrettVectors& k) {
    const __m256i lowMask = _mm256_set1_epi64x(0xffffffff);
    const __m256i aHi = _mm256_srli_epi64(a, 32), bHi = _mm256_srli_epi64(b, 32);
    const __m256i p00 = _mm256_mul_epu32(a, b), p01 = _mm256_mul_epu32(a, bHi);
    const __m256i p10 = _mm256_mul_epu32(aHi, b), p11 = _mm256_mul_epu32(aHi, bHi);
    const __m256i mid =
        _mm256_add_epi64(_mm256_add_epi64(p10, _mm256_srli_epi64(p00, 32)), _mm256_and_si256(p01, lowMask));
    const __m256i hi =
        _mm256_add_epi64(_mm256_add_epi64(p11, _mm256_srli_epi64(p01, 32)), _mm256_srli_epi64(mid, 32));
    const __m256i lo = _mm256_or_si256(_mm256_slli_epi64(mid, 32), _mm256_and_si256(p00, lowMask));
    const __m256i t = _mm256_or_si256(_mm256_srl_epi64(lo, k.down), _mm256_sll_epi64(hi, k.up));
    const __m256i r = _mm256_sub_epi64(lo, mulLow(k.q, mulHigh(t, k.ratio)));
    return subtractIfAtLeast(r, k.q);
}

} // namespace

void multModAvx2(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, const ShortBarrett& k) {
    const ShortBarrettVectors v(k);
    for (uint64_t i = 0; i < n; i += 4) store(c + i, mulMod(load(a + i), load(b + i), v));
}

void madModAvx2(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* d, uint64_t n,
                const ShortBarrett& k) {
    const ShortBarrettVectors v(k);
    for (uint64_t i = 0; i < n; i += 4)
        store(d + i, subtractIfAtLeast(_mm256_add_epi64(load(c + i), mulMod(load(a + i), load(b + i), v)), v.q));
}

} // namespace zok::detail::poly
