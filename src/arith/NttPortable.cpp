/*
 * Runs the portable number-theoretic transform in place on n coefficients, one butterfly stage at
 * a time, using the roots and Shoup values in Tables. Forward stages halve the half-size t from
 * firstT down to 1 and keep values lazily below 4q. Inverse stages double t from 1 and keep values
 * below 2q; the final inverse stage also scales by the inverse of n. The reduction to [0, R q) is
 * passed as a functor into the final stage of either direction.
 */
#include "arith/Modular.hpp"
#include "arith/NttKernels.hpp"

namespace zok::detail::ntt {

namespace {

// Brings an output from [0, 4q) (forward) or [0, 2q) (inverse) into [0, R q).
struct OutputReduction {
    uint64_t q, twoQ;
    int R;
    bool fromFourQ;
    // R = 1 needs both subtractions and R = 2 needs only the one from [0, 4q); for any other R
    // this is false and callers use Keep.
    bool needed() const { return R == 1 || (R == 2 && fromFourQ); }
    uint64_t operator()(uint64_t x) const {
        // Example with R = 1 from [0, 4q): x = 3.5q drops to 1.5q here and to 0.5q on the next
        // line.
        if (fromFourQ) x = subtractIfAtLeast(x, twoQ);
        return R == 1 ? subtractIfAtLeast(x, q) : x;
    }
};

struct Keep {
    uint64_t operator()(uint64_t x) const { return x; }
};

// One forward stage of half-size t; `finish` runs on every output.
template <typename Finish>
void forwardStage(uint64_t* a, const Tables& tb, uint64_t t, Finish finish) {
    const uint64_t q = tb.q, twoQ = tb.twoQ, n = tb.n;
    const auto butterfly = [q, twoQ, finish](uint64_t& x, uint64_t& y, uint64_t w, uint64_t wShoup) {
        const uint64_t u = subtractIfAtLeast(x, twoQ);
        const uint64_t v = shoupMulLazy(y, w, wShoup, q);
        x = finish(u + v);
        // Adding twoQ before subtracting keeps y from wrapping below zero as long as v stays below
        // 2q.
        y = finish(u - v + twoQ);
    };
    // The m blocks of 2t entries read roots m to 2m - 1, one per block; for n = 8 the stages t =
    // 4, 2, 1 read root 1, roots 2..3 and roots 4..7.
    const uint64_t m = n / (2 * t);
    // With t = 1 the pairs are adjacent and the two-at-a-time inner loop cannot run, so each pair
    // gets its own root here.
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

// The last inverse stage merged with the division by n; `finish` runs on every output.
template <typename Finish>
void backwardLast(uint64_t* a, const Tables& tb, Finish finish) {
    const uint64_t q = tb.q, twoQ = tb.twoQ, h = tb.n / 2;
    for (uint64_t j = 0; j < h; ++j) {
        const uint64_t u = a[j], v = a[j + h];
        // Each pair costs two Shoup products: the sum is multiplied by nInv and the difference by
        // lastFactor.
        a[j] = finish(shoupMulLazy(subtractIfAtLeast(u + v, twoQ), tb.nInv, tb.nInvShoup, q));
        a[j + h] = finish(shoupMulLazy(u + twoQ - v, tb.lastFactor, tb.lastFactorShoup, q));
    }
}

} // namespace

void forwardStagePortable(uint64_t* a, const Tables& tb, uint64_t t) { forwardStage(a, tb, t, Keep{}); }

// The output reduction runs in the last stage rather than as a pass of its own.
void forwardPortable(uint64_t* a, const Tables& tb, uint64_t firstT, int R) {
    const OutputReduction reduce{tb.q, tb.twoQ, R, true};
    // firstT = 0 runs no stage; only the output reduction is applied, and the inputs are taken to
    // lie below 4q.
    if (firstT == 0) {
        if (reduce.needed())
            for (uint64_t i = 0; i < tb.n; ++i) a[i] = reduce(a[i]);
        return;
    }
    for (uint64_t t = firstT; t > 1; t >>= 1) forwardStage(a, tb, t, Keep{});
    // The ternary chooses between two template instantiations, so with no reduction needed the
    // last stage calls the identity functor and does not test R for each output.
    reduce.needed() ? forwardStage(a, tb, 1, reduce) : forwardStage(a, tb, 1, Keep{});
}

void backwardStagePortable(uint64_t* a, const Tables& tb, uint64_t t) {
    const uint64_t q = tb.q, twoQ = tb.twoQ, n = tb.n;
    const uint64_t m = n / (2 * t);
    // Each stage's inverse roots follow the previous stage's: for n = 8, t = 1 reads entries 1..4
    // and t = 2 reads entries 5..6.
    const uint64_t* w = tb.invRoots + (n - n / t + 1);
    const uint64_t* wShoup = tb.invRootsShoup + (n - n / t + 1);
    for (uint64_t i = 0; i < m; ++i) {
        uint64_t* x = a + 2 * t * i;
        uint64_t* y = x + t;
        for (uint64_t j = 0; j < t; ++j) {
            const uint64_t u = x[j], v = y[j];
            // The sum of two values below 2q is brought back below 2q; the difference is offset by
            // twoQ so it never goes negative.
            x[j] = subtractIfAtLeast(u + v, twoQ);
            y[j] = shoupMulLazy(u + twoQ - v, w[i], wShoup[i], q);
        }
    }
}

void backwardLastPortable(uint64_t* a, const Tables& tb) { backwardLast(a, tb, Keep{}); }

void backwardPortable(uint64_t* a, const Tables& tb, int R) {
    // Stages t = 1 to n/4 run here, and the t = n/2 stage is backwardLast; for n = 2 only
    // backwardLast runs.
    for (uint64_t t = 1; t < tb.n / 2; t <<= 1) backwardStagePortable(a, tb, t);
    // fromFourQ is false because the inverse outputs are already below 2q, so only R = 1 needs a
    // subtraction.
    const OutputReduction reduce{tb.q, tb.twoQ, R, false};
    reduce.needed() ? backwardLast(a, tb, reduce) : backwardLast(a, tb, Keep{});
}

} // namespace zok::detail::ntt
