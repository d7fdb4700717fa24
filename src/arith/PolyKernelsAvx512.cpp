/*
 * Provides eight-lane AVX-512 versions of the coefficient kernels. Every loop steps eight entries
 * with unaligned loads and stores and has no tail, so n must be a multiple of 8. Barrett products
 * come in two mulMod overloads, one for full BarrettVectors and one for ShortBarrettVectors.
 * withProducts builds whichever one q allows and passes it to a generic lambda, so overload
 * resolution picks the matching mulMod inside the loop. The centred-mapping kernels use masked
 * adds, so only lanes above half change.
 */
#include "arith/Avx512Arith.hpp"
#include "arith/PolyKernels.hpp"

namespace zok::detail::poly {

namespace {

using namespace avx512;

// a b mod q for a, b < q < 2^62: the 128-bit product (hi < q < 2^62), then Barrett.
inline __m512i mulMod(__m512i a, __m512i b, const BarrettVectors& k) {
    return barrettReduce(mulHigh(a, b), _mm512_mullo_epi64(a, b), k);
}

struct ShortBarrettVectors {
    __m512i q, ratio;
    // Plain integer counts suffice here because the 512-bit immediate-form shifts take an integer
    // count rather than a vector register.
    unsigned down, up; // shift counts s - 1 and 65 - s
    explicit ShortBarrettVectors(const ShortBarrett& c)
        : q(_mm512_set1_epi64(static_cast<long long>(c.q))), ratio(_mm512_set1_epi64(static_cast<long long>(c.ratio))),
          down(c.s - 1), up(65 - c.s) {}
};

// a b mod q for a, b < q < 2^61: mulModShort's steps on the 128-bit product.
inline __m512i mulMod(__m512i a, __m512i b, const ShortBarrettVectors& k) {
    const __m512i hi = mulHigh(a, b), lo = _mm512_mullo_epi64(a, b);
    // As in the AVX2 kernel, t is the 128-bit product shifted right by s - 1, keeping its low 64
    // bits.
    const __m512i t = _mm512_or_si512(_mm512_srli_epi64(lo, k.down), _mm512_slli_epi64(hi, k.up));
    // t carries no 2^62 bound, so its product with ratio goes through mulHighAny rather than
    // mulHigh.
    return subtractIfAtLeast(_mm512_sub_epi64(lo, _mm512_mullo_epi64(k.q, mulHighAny(t, k.ratio))), k.q);
}

// Runs body with the product constants: the one-word quotient where q allows it; same results.
template <typename Body>
void withProducts(const BarrettConstants& k, Body body) {
    // Both branches call the same generic body; BarrettVectors and ShortBarrettVectors each expose
    // q, which madModAvx512 reads as v.q.
    if (k.q < kShortBarrettBound) return body(ShortBarrettVectors(shortBarrett(k.q)));
    body(BarrettVectors(k));
}

// d <- a b mod q, plus c when kAdd, with b's Shoup values; a < 2^62.
template <bool kAdd>
void shoupProducts(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                   uint64_t n, uint64_t q) {
    const __m512i qv = _mm512_set1_epi64(q);
    for (uint64_t i = 0; i < n; i += 8) {
        const __m512i product = subtractIfAtLeast(
            shoupMulLazy(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i), _mm512_loadu_si512(bShoup + i), qv), qv);
        // kAdd is fixed for each instantiation and only the chosen arm is evaluated, so the
        // nullptr passed for c by multModShoupAvx512 is never loaded.
        _mm512_storeu_si512(d + i, kAdd ? subtractIfAtLeast(_mm512_add_epi64(_mm512_loadu_si512(c + i), product), qv)
                                        : product);
    }
}

} // namespace

void addModAvx512(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, uint64_t q) {
    const __m512i qv = _mm512_set1_epi64(static_cast<long long>(q));
    for (uint64_t i = 0; i < n; i += 8)
        _mm512_storeu_si512(
            c + i, subtractIfAtLeast(_mm512_add_epi64(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i)), qv));
}

void multModAvx512(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, const BarrettConstants& k) {
    withProducts(k, [&](const auto& v) {
        for (uint64_t i = 0; i < n; i += 8)
            _mm512_storeu_si512(c + i, mulMod(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i), v));
    });
}

void madModAvx512(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* d, uint64_t n,
                  const BarrettConstants& k) {
    withProducts(k, [&](const auto& v) {
        for (uint64_t i = 0; i < n; i += 8) {
            const __m512i product = mulMod(_mm512_loadu_si512(a + i), _mm512_loadu_si512(b + i), v);
            _mm512_storeu_si512(d + i, subtractIfAtLeast(_mm512_add_epi64(_mm512_loadu_si512(c + i), product), v.q));
        }
    });
}

void madModScalarAvx512(const uint64_t* a, uint64_t s, uint64_t sShoup, uint64_t* c, uint64_t n, uint64_t q) {
    // s and its Shoup value are broadcast once; each lane's product is brought below q before c is
    // added, so one more subtraction finishes the sum.
    const __m512i qv = _mm512_set1_epi64(q), sv = _mm512_set1_epi64(s), sShoupV = _mm512_set1_epi64(sShoup);
    for (uint64_t i = 0; i < n; i += 8) {
        const __m512i product = subtractIfAtLeast(shoupMulLazy(_mm512_loadu_si512(a + i), sv, sShoupV, qv), qv);
        _mm512_storeu_si512(c + i, subtractIfAtLeast(_mm512_add_epi64(_mm512_loadu_si512(c + i), product), qv));
    }
}

void madModShoupAvx512(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                       uint64_t n, uint64_t q) {
    shoupProducts<true>(a, b, bShoup, c, d, n, q);
}

void multModShoupAvx512(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, uint64_t* c, uint64_t n,
                        uint64_t q) {
    shoupProducts<false>(a, b, bShoup, nullptr, c, n, q);
}

void reduceCentredAvx512(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t half, uint64_t lift, uint64_t g,
                         uint64_t ratio) {
    const __m512i halfV = _mm512_set1_epi64(half), liftV = _mm512_set1_epi64(lift);
    const __m512i gV = _mm512_set1_epi64(g), ratioV = _mm512_set1_epi64(ratio);
    for (uint64_t i = 0; i < n; i += 8) {
        const __m512i x = _mm512_loadu_si512(a + i);
        // The compare is unsigned: lanes above half take x + lift and all others keep x, matching
        // the portable kernel's branch.
        const __m512i v = _mm512_mask_add_epi64(x, _mm512_cmpgt_epu64_mask(x, halfV), x, liftV);
        // ratio < 2^62 (g > 4) satisfies mulHigh's bound on its first argument.
        const __m512i r = _mm512_sub_epi64(v, _mm512_mullo_epi64(gV, mulHigh(ratioV, v)));
        // r is below 2g for the same reason as in the portable kernel, so one subtraction leaves
        // it in [0, g).
        _mm512_storeu_si512(c + i, subtractIfAtLeast(r, gV));
    }
}

void shiftUpperHalfAvx512(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t half, uint64_t add) {
    const __m512i halfV = _mm512_set1_epi64(half), addV = _mm512_set1_epi64(add);
    for (uint64_t i = 0; i < n; i += 8) {
        const __m512i x = _mm512_loadu_si512(a + i);
        // Lanes above half get add with 64-bit wrap, so an add standing for g - f < 0 lowers them,
        // as in the portable kernel.
        _mm512_storeu_si512(c + i, _mm512_mask_add_epi64(x, _mm512_cmpgt_epu64_mask(x, halfV), x, addV));
    }
}

void subMulScalarAvx512(uint64_t* a, const uint64_t* b, uint64_t s, uint64_t sShoup, uint64_t n, uint64_t q) {
    const __m512i qv = _mm512_set1_epi64(q), sv = _mm512_set1_epi64(s), sShoupV = _mm512_set1_epi64(sShoup);
    for (uint64_t i = 0; i < n; i += 8) {
        // Adding q before subtracting b keeps each lane in (0, 2q) for a and b below q; the
        // reduced product overwrites a.
        const __m512i d = _mm512_sub_epi64(_mm512_add_epi64(qv, _mm512_loadu_si512(a + i)), _mm512_loadu_si512(b + i));
        _mm512_storeu_si512(a + i, subtractIfAtLeast(shoupMulLazy(d, sv, sShoupV, qv), qv));
    }
}

} // namespace zok::detail::poly
