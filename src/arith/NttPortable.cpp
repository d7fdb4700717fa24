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
        for (uint64_t j = 0; j < t; ++j) {
            const uint64_t u = x[j], v = y[j];
            x[j] = subtractIfAtLeast(u + v, twoQ);
            y[j] = shoupMulLazy(u + twoQ - v, w[i], wShoup[i], q);
        }
    }
}

void backwardLastPortable(uint64_t* a, const Tables& tb) {
    const uint64_t q = tb.q, twoQ = tb.twoQ, h = tb.n / 2;
    for (uint64_t j = 0; j < h; ++j) {
        const uint64_t u = a[j], v = a[j + h];
        a[j] = shoupMulLazy(subtractIfAtLeast(u + v, twoQ), tb.nInv, tb.nInvShoup, q);
        a[j + h] = shoupMulLazy(u + twoQ - v, tb.lastFactor, tb.lastFactorShoup, q);
    }
}

void backwardPortable(uint64_t* a, const Tables& tb, int R) {
    for (uint64_t t = 1; t < tb.n / 2; t <<= 1) backwardStagePortable(a, tb, t);
    backwardLastPortable(a, tb);
    reduceOutput(a, tb.n, tb.q, tb.twoQ, R, false);
}

} // namespace zok::detail::ntt
