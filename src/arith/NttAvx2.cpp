#include "arith/Avx2Arith.hpp"
#include "arith/NttKernels.hpp"

// Harvey butterflies on four lanes with 64-bit Shoup products built from
// 32-bit limbs. A butterfly policy supplies forward, backward, finishForward
// and backwardLast, as for the AVX-512 stage drivers.
namespace zok::detail::ntt {

namespace {

using namespace avx2;

// Butterflies around a bound b, values below 2b between the forward stages and
// below b between the inverse ones:
//  - exact Shoup products in [0, 2q) and b = 2q, lane for lane the portable
//    arithmetic, so the lazy outputs (R = 2, 4) match bit for bit;
//  - Reduced (R = 1 only): approximate Shoup products in [0, 4q) and b = 4q;
//    the signed compares need 8q <= 2^63.
template <bool Reduced>
struct Butterfly {
    __m256i q, twoQ, bound, nInv, nInvShoup, last, lastShoup;

    explicit Butterfly(const Tables& tb)
        : q(_mm256_set1_epi64x(tb.q)), twoQ(_mm256_set1_epi64x(tb.twoQ)),
          bound(_mm256_set1_epi64x(Reduced ? 2 * tb.twoQ : tb.twoQ)), nInv(_mm256_set1_epi64x(tb.nInv)),
          nInvShoup(_mm256_set1_epi64x(tb.nInvShoup)), last(_mm256_set1_epi64x(tb.lastFactor)),
          lastShoup(_mm256_set1_epi64x(tb.lastFactorShoup)) {}

    __m256i mul(__m256i x, __m256i w, __m256i wShoup) const {
        if constexpr (Reduced)
            return shoupMulApprox(x, w, wShoup, q);
        else
            return shoupMulLazy(x, w, wShoup, q);
    }

    // x in [0, 2b) -> [0, b); y <- x - w y + b; x <- x + w y.
    void forward(__m256i& x, __m256i& y, __m256i w, __m256i wShoup) const {
        const __m256i u = subtractIfAtLeast(x, bound);
        const __m256i v = mul(y, w, wShoup);
        x = _mm256_add_epi64(u, v);
        y = _mm256_sub_epi64(_mm256_add_epi64(u, bound), v);
    }

    // Reduced: to [0, q); else to [0, 2q) (R = 2).
    __m256i finishForward(__m256i v) const {
        if constexpr (Reduced)
            return subtractIfAtLeast(subtractIfAtLeast(subtractIfAtLeast(v, bound), twoQ), q);
        else
            return subtractIfAtLeast(v, twoQ);
    }

    // x <- x + y (below b); y <- w (x - y + b).
    void backward(__m256i& x, __m256i& y, __m256i w, __m256i wShoup) const {
        const __m256i d = _mm256_sub_epi64(_mm256_add_epi64(x, bound), y);
        x = subtractIfAtLeast(_mm256_add_epi64(x, y), bound);
        y = mul(d, w, wShoup);
    }

    // Reduced: the approximate products take x + y (below 8q) unreduced.
    void backwardLast(__m256i& x, __m256i& y) const {
        const __m256i d = _mm256_sub_epi64(_mm256_add_epi64(x, bound), y);
        const __m256i sum = _mm256_add_epi64(x, y);
        x = mul(Reduced ? sum : subtractIfAtLeast(sum, bound), nInv, nInvShoup);
        y = mul(d, last, lastShoup);
        if constexpr (Reduced) {
            x = subtractIfAtLeast(subtractIfAtLeast(x, twoQ), q);
            y = subtractIfAtLeast(subtractIfAtLeast(y, twoQ), q);
        }
    }
};

// One stage with t >= 4: group i of 2t entries with twiddle w[i].
template <bool Forward, typename B>
void longStage(uint64_t* a, uint64_t n, uint64_t t, const uint64_t* w, const uint64_t* wShoup, const B& bf) {
    for (uint64_t i = 0; i < n / (2 * t); ++i) {
        const __m256i tw = _mm256_set1_epi64x(static_cast<long long>(w[i]));
        const __m256i twShoup = _mm256_set1_epi64x(static_cast<long long>(wShoup[i]));
        uint64_t* x = a + 2 * t * i;
        uint64_t* y = x + t;
        for (uint64_t j = 0; j < t; j += 4) {
            __m256i u = load(x + j), v = load(y + j);
            if constexpr (Forward)
                bf.forward(u, v, tw, twShoup);
            else
                bf.backward(u, v, tw, twShoup);
            store(x + j, u);
            store(y + j, v);
        }
    }
}

// The stages t = 2 and t = 1 on 8 entries (a0, a1) per step, two and four twiddles each:
//   t = 2: x = [0 1 4 5], y = [2 3 6 7], twiddles [w0 w0 w1 w1];
//   t = 1: x = [0 4 2 6], y = [1 5 3 7], twiddles [w0 w2 w1 w3].
template <bool Forward, typename B>
void shortStage(uint64_t* a, uint64_t n, uint64_t t, const uint64_t* w, const uint64_t* wShoup, const B& bf) {
    const uint64_t groups = 4 / t; // twiddles per 8 entries
    for (uint64_t j = 0, g = 0; j < n; j += 8, g += groups) {
        const __m256i a0 = load(a + j), a1 = load(a + j + 4);
        __m256i x, y, tw, twShoup;
        if (t == 2) {
            x = _mm256_permute2x128_si256(a0, a1, 0x20);
            y = _mm256_permute2x128_si256(a0, a1, 0x31);
            tw = _mm256_permute4x64_epi64(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + g))), 0x50);
            twShoup = _mm256_permute4x64_epi64(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wShoup + g))), 0x50);
        } else {
            x = _mm256_unpacklo_epi64(a0, a1);
            y = _mm256_unpackhi_epi64(a0, a1);
            tw = _mm256_permute4x64_epi64(load(w + g), 0xd8);
            twShoup = _mm256_permute4x64_epi64(load(wShoup + g), 0xd8);
        }
        if constexpr (Forward)
            bf.forward(x, y, tw, twShoup);
        else
            bf.backward(x, y, tw, twShoup);
        if (t == 2) {
            store(a + j, _mm256_permute2x128_si256(x, y, 0x20));
            store(a + j + 4, _mm256_permute2x128_si256(x, y, 0x31));
        } else {
            store(a + j, _mm256_unpacklo_epi64(x, y));
            store(a + j + 4, _mm256_unpackhi_epi64(x, y));
        }
    }
}

template <typename B>
void forwardStages(uint64_t* a, const Tables& tb, uint64_t firstT, const B& bf) {
    const uint64_t n = tb.n;
    for (uint64_t t = firstT; t >= 1; t >>= 1) {
        const uint64_t m = n / (2 * t);
        if (t >= 4)
            longStage<true>(a, n, t, tb.roots + m, tb.rootsShoup + m, bf);
        else
            shortStage<true>(a, n, t, tb.roots + m, tb.rootsShoup + m, bf);
    }
}

template <typename B>
void finishForward(uint64_t* a, uint64_t n, const B& bf) {
    for (uint64_t j = 0; j < n; j += 4) store(a + j, bf.finishForward(load(a + j)));
}

template <typename B>
void backwardStages(uint64_t* a, const Tables& tb, const B& bf) {
    const uint64_t n = tb.n, h = n / 2;
    for (uint64_t t = 1; t < h; t <<= 1) {
        const uint64_t base = n - n / t + 1;
        if (t >= 4)
            longStage<false>(a, n, t, tb.invRoots + base, tb.invRootsShoup + base, bf);
        else
            shortStage<false>(a, n, t, tb.invRoots + base, tb.invRootsShoup + base, bf);
    }
    for (uint64_t j = 0; j < h; j += 4) {
        __m256i x = load(a + j), y = load(a + j + h);
        bf.backwardLast(x, y);
        store(a + j, x);
        store(a + j + h, y);
    }
}

} // namespace

void forwardAvx2(uint64_t* a, const Tables& tb, uint64_t firstT, int R) {
    if (R == 1) {
        const Butterfly<true> bf(tb);
        forwardStages(a, tb, firstT, bf);
        return finishForward(a, tb.n, bf);
    }
    const Butterfly<false> bf(tb);
    forwardStages(a, tb, firstT, bf);
    if (R == 2) finishForward(a, tb.n, bf);
}

void backwardAvx2(uint64_t* a, const Tables& tb, int R) {
    if (R == 1) return backwardStages(a, tb, Butterfly<true>(tb));
    backwardStages(a, tb, Butterfly<false>(tb));
}

} // namespace zok::detail::ntt
