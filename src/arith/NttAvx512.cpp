#include "arith/Avx512Arith.hpp"
#include "arith/NttAvx512Stages.hpp"
#include "arith/NttKernels.hpp"

namespace zok::detail::ntt {

namespace {

using namespace avx512;

// Harvey butterflies with exact 64-bit Shoup products, lane for lane the
// arithmetic of the portable kernels.
struct Butterfly {
    __m512i q, twoQ, nInv, nInvShoup, last, lastShoup;
    int R;

    Butterfly(const Tables& tb, int r)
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
        if (R == 4) return v;
        v = subtractIfAtLeast(v, twoQ);
        return R == 1 ? subtractIfAtLeast(v, q) : v;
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
        if (R == 1) {
            x = subtractIfAtLeast(x, q);
            y = subtractIfAtLeast(y, q);
        }
    }
};

} // namespace

void forwardAvx512(uint64_t* a, const Tables& tb, uint64_t firstT, int R) {
    forwardStages(a, tb.n, firstT, tb.roots, tb.rootsShoup, Butterfly(tb, R));
}

void backwardAvx512(uint64_t* a, const Tables& tb, int R) {
    backwardStages(a, tb.n, tb.invRoots, tb.invRootsShoup, Butterfly(tb, R));
}

} // namespace zok::detail::ntt
