/*
 * Provides four-lane AVX2 versions of the Barrett and Shoup coefficient kernels. Every loop steps
 * four entries with no tail, so n must be a multiple of 4. The Barrett products use only the
 * one-word ShortBarrett quotient: ShortBarrettVectors broadcasts its constants once per call, and
 * mulMod rebuilds the 128-bit product from 32-bit limbs before reducing it. The two Shoup kernels
 * share one template that adds c only when asked.
 */
#include "arith/Avx2Arith.hpp"
#include "arith/PolyKernels.hpp"

namespace zok::detail::poly {

namespace {

using namespace avx2;

struct ShortBarrettVectors {
    __m256i q, ratio;
    // The variable-count shifts read their count from the low lane of an xmm register, hence
    // __m128i; a count above 63 shifts everything out and gives zero.
    __m128i down, up; // shift counts s - 1 and 65 - s
    explicit ShortBarrettVectors(const ShortBarrett& c)
        : q(_mm256_set1_epi64x(static_cast<long long>(c.q))),
          ratio(_mm256_set1_epi64x(static_cast<long long>(c.ratio))),
          down(_mm_cvtsi32_si128(static_cast<int>(c.s - 1))), up(_mm_cvtsi32_si128(static_cast<int>(65 - c.s))) {}
};

// a b mod q for a, b < q < 2^61: the steps of mulModShort on the 128-bit
// product, which comes from the four 32-bit limb products.
inline __m256i mulMod(__m256i a, __m256i b, const ShortBarrettVectors& k) {
    __m256i hi, lo;
    mulWide(a, b, hi, lo);
    // t is the 128-bit product shifted right by s - 1, keeping its low 64 bits: lo >> (s - 1)
    // supplies the lower bits and hi << (65 - s) the bits that cross from the high word.
    const __m256i t = _mm256_or_si256(_mm256_srl_epi64(lo, k.down), _mm256_sll_epi64(hi, k.up));
    // Only low words are subtracted; the wrapped difference equals the true remainder whenever
    // that remainder fits in 64 bits.
    const __m256i r = _mm256_sub_epi64(lo, mulLow(k.q, mulHigh(t, k.ratio)));
    return subtractIfAtLeast(r, k.q);
}

// d <- a b mod q, plus c when kAdd, with b's Shoup values.
template <bool kAdd>
void shoupProducts(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                   uint64_t n, uint64_t q) {
    const __m256i qv = _mm256_set1_epi64x(static_cast<long long>(q));
    for (uint64_t i = 0; i < n; i += 4) {
        const __m256i product = subtractIfAtLeast(shoupMulLazy(load(a + i), load(b + i), load(bShoup + i), qv), qv);
        // kAdd is fixed for each instantiation and the conditional evaluates only the arm it
        // picks, so the nullptr that multModShoupAvx2 passes for c is never loaded.
        store(d + i, kAdd ? subtractIfAtLeast(_mm256_add_epi64(load(c + i), product), qv) : product);
    }
}

} // namespace

void addModAvx2(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, uint64_t q) {
    const __m256i qv = _mm256_set1_epi64x(static_cast<long long>(q));
    for (uint64_t i = 0; i < n; i += 4) store(c + i, subtractIfAtLeast(_mm256_add_epi64(load(a + i), load(b + i)), qv));
}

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

void madModShoupAvx2(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                     uint64_t n, uint64_t q) {
    shoupProducts<true>(a, b, bShoup, c, d, n, q);
}

void multModShoupAvx2(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, uint64_t* c, uint64_t n,
                      uint64_t q) {
    shoupProducts<false>(a, b, bShoup, nullptr, c, n, q);
}

} // namespace zok::detail::poly
