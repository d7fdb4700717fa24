#include "arith/Modular.hpp"
#include "arith/NttKernels.hpp"

namespace zok::detail::ntt {

namespace {

inline void reduceOutput(uint64_t* a, uint64_t n, uint64_t q, uint64_t twoQ, int R, bool fromFourQ) {
    if (R == 4 || (R == 2 && !fromFourQ)) return;
    for (uint64_t i = 0; i < n; ++i) {
        uint64_t x = a[i];
        if (fromFourQ) x = subtractIfAtLeast(x, twoQ);
        if (R == 1) x = subtractIfAtLeast(x, q);
        a[i] = x;
    }
}

// The Gentleman-Sande butterfly: (x, y) <- (x + y, w (x - y)), inputs and outputs below 2q.
inline void backwardButterfly(uint64_t& x, uint64_t& y, uint64_t w, uint64_t wShoup, uint64_t q, uint64_t twoQ) {
    const uint64_t u = x, v = y;
    x = subtractIfAtLeast(u + v, twoQ);
    y = shoupMulLazy(u + twoQ - v, w, wShoup, q);
}

} // namespace

void forwardStagePortable(uint64_t* a, const Tables& tb, uint64_t t) {
    const uint64_t q = tb.q, twoQ = tb.twoQ, n = tb.n;
    const auto butterfly = [q, twoQ](uint64_t& x, uint64_t& y, uint64_t w, uint64_t wShoup) {
        const uint64_t u = subtractIfAtLeast(x, twoQ);
        const uint64_t v = shoupMulLazy(y, w, wShoup, q);
        x = u + v;
        y = u - v + twoQ;
    };
    const uint64_t m = n / (2 * t);
    if (t == 1) {
        const uint64_t *w = tb.roots + m, *wShoup = tb.rootsShoup + m;
        for (uint64_t i = 0; i < m; ++i) butterfly(a[2 * i], a[2 * i + 1], w[i], wShoup[i]);
        return;
    }
    for (uint64_t i = 0; i < m; ++i) {
        const uint64_t w = tb.roots[m + i], wShoup = tb.rootsShoup[m + i];
        uint64_t* x = a + 2 * t * i;
        // t is even here: two butterflies per step.
        for (uint64_t j = 0; j < t; j += 2) {
            butterfly(x[j], x[j + t], w, wShoup);
            butterfly(x[j + 1], x[j + t + 1], w, wShoup);
        }
    }
}

void forwardPortable(uint64_t* a, const Tables& tb, uint64_t firstT, int R) {
    for (uint64_t t = firstT; t >= 1; t >>= 1) forwardStagePortable(a, tb, t);
    reduceOutput(a, tb.n, tb.q, tb.twoQ, R, true);
}

void backwardStagePortable(uint64_t* a, const Tables& tb, uint64_t t) {
    const uint64_t q = tb.q, twoQ = tb.twoQ, n = tb.n;
    const uint64_t m = n / (2 * t);
    const uint64_t* w = tb.invRoots + (n - n / t + 1);
    const uint64_t* wShoup = tb.invRootsShoup + (n - n / t + 1);
    for (uint64_t i = 0; i < m; ++i) {
        uint64_t* x = a + 2 * t * i;
        uint64_t* y = x + t;
        for (uint64_t j = 0; j < t; ++j) backwardButterfly(x[j], y[j], w[i], wShoup[i], q, twoQ);
    }
}

namespace {

// Stages t and 2t (2t < n/2) in one pass: the butterflies of both stages on
// four values at a time, held in registers between the stages.
void backwardTwoStagesPortable(uint64_t* a, const Tables& tb, uint64_t t) {
    const uint64_t q = tb.q, twoQ = tb.twoQ, n = tb.n;
    const uint64_t first = n - n / t + 1, second = n - n / (2 * t) + 1;
    for (uint64_t i = 0; i < n / (4 * t); ++i) {
        uint64_t* x = a + 4 * t * i;
        const uint64_t w0 = tb.invRoots[first + 2 * i], w0Shoup = tb.invRootsShoup[first + 2 * i];
        const uint64_t w1 = tb.invRoots[first + 2 * i + 1], w1Shoup = tb.invRootsShoup[first + 2 * i + 1];
        const uint64_t w2 = tb.invRoots[second + i], w2Shoup = tb.invRootsShoup[second + i];
        for (uint64_t j = 0; j < t; ++j) {
            uint64_t p0 = x[j], p1 = x[j + t], p2 = x[j + 2 * t], p3 = x[j + 3 * t];
            backwardButterfly(p0, p1, w0, w0Shoup, q, twoQ);
            backwardButterfly(p2, p3, w1, w1Shoup, q, twoQ);
            backwardButterfly(p0, p2, w2, w2Shoup, q, twoQ);
            backwardButterfly(p1, p3, w2, w2Shoup, q, twoQ);
            x[j] = p0;
            x[j + t] = p1;
            x[j + 2 * t] = p2;
            x[j + 3 * t] = p3;
        }
    }
}

} // namespace

void backwardLastPortable(uint64_t* a, const Tables& tb) {
    const uint64_t q = tb.q, twoQ = tb.twoQ, h = tb.n / 2;
    for (uint64_t j = 0; j < h; ++j) {
        const uint64_t u = a[j], v = a[j + h];
        a[j] = shoupMulLazy(subtractIfAtLeast(u + v, twoQ), tb.nInv, tb.nInvShoup, q);
        a[j + h] = shoupMulLazy(u + twoQ - v, tb.lastFactor, tb.lastFactorShoup, q);
    }
}

void backwardPortable(uint64_t* a, const Tables& tb, int R) {
    uint64_t t = 1;
    for (; 4 * t <= tb.n / 2; t *= 4) backwardTwoStagesPortable(a, tb, t);
    if (t < tb.n / 2) backwardStagePortable(a, tb, t);
    backwardLastPortable(a, tb);
    reduceOutput(a, tb.n, tb.q, tb.twoQ, R, false);
}

} // namespace zok::detail::ntt
