#include "arith/Avx512Arith.hpp"
#include "arith/NttAvx512Stages.hpp"
#include "arith/NttKernels.hpp"

namespace zok::detail::ntt {

namespace {

using namespace avx512;

// Harvey butterflies with exact 64-bit Shoup products, lane for lane the
// arithmetic of the portable kernels: the lazy outputs (R = 2, 4) match bit for bit.
struct LazyButterfly {
    __m512i q, twoQ, nInv, nInvShoup, last, lastShoup;
    int R;

    LazyButterfly(const Tables& tb, int r)
        : q(_mm512_set1_epi64(tb.q)), twoQ(_mm512_set1_epi64(tb.twoQ)), nInv(_mm512_set1_epi64(tb.nInv)),
          nInvShoup(_mm512_set1_epi64(tb.nInvShoup)), last(_mm512_set1_epi64(tb.lastFactor)),
          lastShoup(_mm512_set1_epi64(tb.lastFactorShoup)), R(r) {}

    // x in [0, 4q) -> [0, 2q); y <- x - w y + 2q; x <- x + w y.
    void forward(__m512i& x, __m512i& y, __m512i w, __m512i wShoup) const {
        const __m512i u = subtractIfAtLeast(x, twoQ);
        const __m512i v = shoupMulLazy(y, w, wShoup, q);
        x = _mm512_add_epi64(u, v);
        y = _mm512_sub_epi64(_mm512_add_epi64(u, twoQ), v);
    }

    __m512i finishForward(__m512i v) const {
        return R == 4 ? v : subtractIfAtLeast(v, twoQ);
    }

    // x <- x + y (below 2q); y <- w (x - y + 2q).
    void backward(__m512i& x, __m512i& y, __m512i w, __m512i wShoup) const {
        const __m512i d = _mm512_sub_epi64(_mm512_add_epi64(x, twoQ), y);
        x = subtractIfAtLeast(_mm512_add_epi64(x, y), twoQ);
        y = shoupMulLazy(d, w, wShoup, q);
    }

    void backwardLast(__m512i& x, __m512i& y) const {
        const __m512i d = _mm512_sub_epi64(_mm512_add_epi64(x, twoQ), y);
        x = shoupMulLazy(subtractIfAtLeast(_mm512_add_epi64(x, y), twoQ), nInv, nInvShoup, q);
        y = shoupMulLazy(d, last, lastShoup, q);
    }
};

// Fully reduced outputs (R = 1) with the approximate Shoup products, whose
// results lie in [0, 4q): forward values stay below 8q, inverse values below
// 4q. Needs 8q <= 2^64.
struct ReducedButterfly {
    __m512i q, twoQ, fourQ, nInv, nInvShoup, nInvShoupHigh, last, lastShoup, lastShoupHigh;

    explicit ReducedButterfly(const Tables& tb)
        : q(_mm512_set1_epi64(tb.q)), twoQ(_mm512_set1_epi64(tb.twoQ)), fourQ(_mm512_set1_epi64(2 * tb.twoQ)),
          nInv(_mm512_set1_epi64(tb.nInv)), nInvShoup(_mm512_set1_epi64(tb.nInvShoup)),
          nInvShoupHigh(_mm512_set1_epi64(tb.nInvShoup >> 32)), last(_mm512_set1_epi64(tb.lastFactor)),
          lastShoup(_mm512_set1_epi64(tb.lastFactorShoup)), lastShoupHigh(_mm512_set1_epi64(tb.lastFactorShoup >> 32)) {}

    __m512i mul(__m512i x, __m512i w, __m512i wShoup) const {
        return shoupMulApprox(x, w, wShoup, _mm512_srli_epi64(wShoup, 32), q);
    }

    // x in [0, 8q) -> [0, 4q); y <- x - w y + 4q; x <- x + w y.
    void forward(__m512i& x, __m512i& y, __m512i w, __m512i wShoup) const {
        const __m512i u = subtractIfAtLeast(x, fourQ);
        const __m512i v = mul(y, w, wShoup);
        x = _mm512_add_epi64(u, v);
        y = _mm512_sub_epi64(_mm512_add_epi64(u, fourQ), v);
    }

    __m512i finishForward(__m512i v) const {
        return subtractIfAtLeast(subtractIfAtLeast(subtractIfAtLeast(v, fourQ), twoQ), q);
    }

    // x <- x + y (below 4q); y <- w (x - y + 4q).
    void backward(__m512i& x, __m512i& y, __m512i w, __m512i wShoup) const {
        const __m512i d = _mm512_sub_epi64(_mm512_add_epi64(x, fourQ), y);
        x = subtractIfAtLeast(_mm512_add_epi64(x, y), fourQ);
        y = mul(d, w, wShoup);
    }

    // The products take x + y and x - y + 4q (below 8q) unreduced.
    void backwardLast(__m512i& x, __m512i& y) const {
        const __m512i d = _mm512_sub_epi64(_mm512_add_epi64(x, fourQ), y);
        x = shoupMulApprox(_mm512_add_epi64(x, y), nInv, nInvShoup, nInvShoupHigh, q);
        y = shoupMulApprox(d, last, lastShoup, lastShoupHigh, q);
        x = subtractIfAtLeast(subtractIfAtLeast(x, twoQ), q);
        y = subtractIfAtLeast(subtractIfAtLeast(y, twoQ), q);
    }
};

} // namespace

void forwardAvx512(uint64_t* a, const Tables& tb, uint64_t firstT, int R) {
    if (R == 1) return forwardStages(a, tb.n, firstT, tb.roots, tb.rootsShoup, ReducedButterfly(tb));
    forwardStages(a, tb.n, firstT, tb.roots, tb.rootsShoup, LazyButterfly(tb, R));
}

void backwardAvx512(uint64_t* a, const Tables& tb, int R) {
    if (R == 1) return backwardStages(a, tb.n, tb.invRoots, tb.invRootsShoup, ReducedButterfly(tb));
    backwardStages(a, tb.n, tb.invRoots, tb.invRootsShoup, LazyButterfly(tb, R));
}

} // namespace zok::detail::ntt
