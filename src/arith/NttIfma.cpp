#include "arith/Avx512Arith.hpp"
#include "arith/NttAvx512Stages.hpp"
#include "arith/NttKernels.hpp"

namespace zok::detail::ntt {

namespace {

using namespace avx512;

// Butterflies with Shoup products of 52-bit precision on the multiply-add
// units, for q < 2^51 so that every product operand stays below 2^52.
struct IfmaButterfly {
    __m512i q, twoQ, negQ, mask52, zero, nInv, nInvShoup, last, lastShoup;

    explicit IfmaButterfly(const Tables& tb)
        : q(_mm512_set1_epi64(tb.q)), twoQ(_mm512_set1_epi64(tb.twoQ)),
          negQ(_mm512_set1_epi64((uint64_t{1} << 52) - tb.q)), mask52(_mm512_set1_epi64((uint64_t{1} << 52) - 1)),
          zero(_mm512_setzero_si512()), nInv(_mm512_set1_epi64(tb.nInv)), nInvShoup(_mm512_set1_epi64(tb.nInvShoup52)),
          last(_mm512_set1_epi64(tb.lastFactor)), lastShoup(_mm512_set1_epi64(tb.lastFactorShoup52)) {}

    // w x mod q in [0, 2q) for x < 2^52 and w' = floor(w 2^52 / q):
    // (w x - q floor(w' x / 2^52)) mod 2^52, with -q taken as 2^52 - q.
    __m512i mulShoup(__m512i x, __m512i w, __m512i wShoup) const {
        const __m512i quotient = _mm512_madd52hi_epu64(zero, wShoup, x);
        const __m512i sum = _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(zero, w, x), quotient, negQ);
        return _mm512_and_si512(sum, mask52);
    }

    // Inputs in [0, 4q), both halves reduced to [0, 2q) first; outputs in [0, 4q).
    void forward(__m512i& x, __m512i& y, __m512i w, __m512i wShoup) const {
        const __m512i u = subtractIfAtLeast(x, twoQ);
        const __m512i v = mulShoup(subtractIfAtLeast(y, twoQ), w, wShoup);
        x = _mm512_add_epi64(u, v);
        y = _mm512_sub_epi64(_mm512_add_epi64(u, twoQ), v);
    }

    __m512i finishForward(__m512i v) const { return subtractIfAtLeast(subtractIfAtLeast(v, twoQ), q); }

    // x - y + 2q brought into [0, 2q): the difference wraps when x < y.
    __m512i difference(__m512i x, __m512i y) const {
        const __m512i d = _mm512_sub_epi64(x, y);
        return _mm512_min_epu64(d, _mm512_add_epi64(d, twoQ));
    }

    // Values in [0, 2q) throughout.
    void backward(__m512i& x, __m512i& y, __m512i w, __m512i wShoup) const {
        const __m512i d = difference(x, y);
        x = subtractIfAtLeast(_mm512_add_epi64(x, y), twoQ);
        y = mulShoup(d, w, wShoup);
    }

    void backwardLast(__m512i& x, __m512i& y) const {
        const __m512i d = difference(x, y);
        x = subtractIfAtLeast(mulShoup(subtractIfAtLeast(_mm512_add_epi64(x, y), twoQ), nInv, nInvShoup), q);
        y = subtractIfAtLeast(mulShoup(d, last, lastShoup), q);
    }
};

} // namespace

void forwardIfma(uint64_t* a, const Tables& tb, uint64_t firstT) {
    forwardStages(a, tb.n, firstT, tb.roots, tb.rootsShoup52, IfmaButterfly(tb));
}

void backwardIfma(uint64_t* a, const Tables& tb) {
    backwardStages(a, tb.n, tb.invRoots, tb.invRootsShoup52, IfmaButterfly(tb));
}

} // namespace zok::detail::ntt
