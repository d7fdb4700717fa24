#include "arith/Avx512Arith.hpp"
#include "arith/NttAvx512Stages.hpp"
#include "arith/NttKernels.hpp"

namespace zok::detail::ntt {

namespace {

using namespace avx512;

// Harvey butterflies around a bound b, values below 2b between the forward
// stages and below b between the inverse ones:
//  - exact Shoup products in [0, 2q) and b = 2q, lane for lane the portable
//    arithmetic, so the lazy outputs (R = 2, 4) match bit for bit;
//  - Reduced (R = 1 only): approximate Shoup products in [0, 4q) and b = 4q,
//    which needs 8q <= 2^64.
template <bool Reduced>
struct Butterfly {
    __m512i q, twoQ, bound, nInv, nInvShoup, last, lastShoup;
    int R;

    Butterfly(const Tables& tb, int r)
        : q(_mm512_set1_epi64(tb.q)), twoQ(_mm512_set1_epi64(tb.twoQ)),
          bound(_mm512_set1_epi64(Reduced ? 2 * tb.twoQ : tb.twoQ)), nInv(_mm512_set1_epi64(tb.nInv)),
          nInvShoup(_mm512_set1_epi64(tb.nInvShoup)), last(_mm512_set1_epi64(tb.lastFactor)),
          lastShoup(_mm512_set1_epi64(tb.lastFactorShoup)), R(r) {}

    __m512i mul(__m512i x, __m512i w, __m512i wShoup) const {
        if constexpr (Reduced)
            return shoupMulApprox(x, w, wShoup, _mm512_srli_epi64(wShoup, 32), q);
        else
            return shoupMulLazy(x, w, wShoup, q);
    }

    // x in [0, 2b) -> [0, b); y <- x - w y + b; x <- x + w y.
    void forward(__m512i& x, __m512i& y, __m512i w, __m512i wShoup) const {
        const __m512i u = subtractIfAtLeast(x, bound);
        const __m512i v = mul(y, w, wShoup);
        x = _mm512_add_epi64(u, v);
        y = _mm512_sub_epi64(_mm512_add_epi64(u, bound), v);
    }

    __m512i finishForward(__m512i v) const {
        if constexpr (Reduced)
            return subtractIfAtLeast(subtractIfAtLeast(subtractIfAtLeast(v, bound), twoQ), q);
        else
            return R == 4 ? v : subtractIfAtLeast(v, twoQ);
    }

    // x <- x + y (below b); y <- w (x - y + b).
    void backward(__m512i& x, __m512i& y, __m512i w, __m512i wShoup) const {
        const __m512i d = _mm512_sub_epi64(_mm512_add_epi64(x, bound), y);
        x = subtractIfAtLeast(_mm512_add_epi64(x, y), bound);
        y = mul(d, w, wShoup);
    }

    // Reduced: the approximate products take x + y (below 8q) unreduced.
    void backwardLast(__m512i& x, __m512i& y) const {
        const __m512i d = _mm512_sub_epi64(_mm512_add_epi64(x, bound), y);
        const __m512i sum = _mm512_add_epi64(x, y);
        x = mul(Reduced ? sum : subtractIfAtLeast(sum, bound), nInv, nInvShoup);
        y = mul(d, last, lastShoup);
        if constexpr (Reduced) {
            x = subtractIfAtLeast(subtractIfAtLeast(x, twoQ), q);
            y = subtractIfAtLeast(subtractIfAtLeast(y, twoQ), q);
        }
    }
};

} // namespace

void forwardAvx512(uint64_t* a, const Tables& tb, uint64_t firstT, int R) {
    if (R == 1) return forwardStages(a, tb.n, firstT, tb.roots, tb.rootsShoup, Butterfly<true>(tb, R));
    forwardStages(a, tb.n, firstT, tb.roots, tb.rootsShoup, Butterfly<false>(tb, R));
}

void backwardAvx512(uint64_t* a, const Tables& tb, int R) {
    if (R == 1) return backwardStages(a, tb.n, tb.invRoots, tb.invRootsShoup, Butterfly<true>(tb, R));
    backwardStages(a, tb.n, tb.invRoots, tb.invRootsShoup, Butterfly<false>(tb, R));
}

} // namespace zok::detail::ntt
