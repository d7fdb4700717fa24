#pragma once

// Stage drivers shared by the AVX-512 transform kernels: they walk the stages
// and lay out the lanes; a butterfly policy B supplies the arithmetic:
//   forward(x, y, w, wShoup), backward(x, y, w, wShoup): one stage on 8 pairs;
//   finishForward(v): final reduction of the forward output;
//   backwardLast(x, y): the last inverse stage merged with the division by n.
// Internal linkage: each kernel file compiles its own copy for its instruction set.
#include <immintrin.h>

#include <cstdint>

namespace zok::detail::avx512 {
namespace {

// Lane layouts for the stages t = 4, 2, 1 on 16 entries (a, b): x and y take
// the two halves of every butterfly, ordered so that the stage's twiddles come
// from one broadcast load; scatter puts the results back in natural order.
//   t = 4: x = [0 8 1 9 2 10 3 11],  twiddles [w0 w1] x 4
//   t = 2: x = [0 4 8 12 1 5 9 13],  twiddles [w0 w1 w2 w3] x 2
//   t = 1: x = [0 2 4 6 8 10 12 14], twiddles w0 .. w7
// and y = x + t in each case.
struct ShortStage {
    __m512i gatherX, gatherY, scatterA, scatterB;
    uint64_t groups; // twiddles per 16 entries
};

inline ShortStage shortStage(uint64_t t) {
    const __m512i interleaveLow = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
    const __m512i interleaveHigh = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
    const __m512i even = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i odd = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    if (t == 4) return {interleaveLow, interleaveHigh, even, odd, 2};
    if (t == 2) {
        const __m512i x = _mm512_setr_epi64(0, 4, 8, 12, 1, 5, 9, 13);
        const __m512i y = _mm512_setr_epi64(2, 6, 10, 14, 3, 7, 11, 15);
        return {x, y, x, y, 4};
    }
    return {even, odd, interleaveLow, interleaveHigh, 8};
}

inline __m512i shortTwiddles(const uint64_t* w, uint64_t groups) {
    if (groups == 2) return _mm512_broadcast_i64x2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    if (groups == 4) return _mm512_broadcast_i64x4(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)));
    return _mm512_loadu_si512(w);
}

// One stage with t < 8 over n entries; `finish` runs on each output vector.
template <bool Forward, typename B, typename Finish>
inline void shortStagePass(uint64_t* a, uint64_t n, uint64_t t, const uint64_t* w, const uint64_t* wShoup, const B& bf,
                           Finish finish) {
    const ShortStage s = shortStage(t);
    for (uint64_t j = 0, g = 0; j < n; j += 16, g += s.groups) {
        const __m512i a0 = _mm512_loadu_si512(a + j), a1 = _mm512_loadu_si512(a + j + 8);
        __m512i x = _mm512_permutex2var_epi64(a0, s.gatherX, a1);
        __m512i y = _mm512_permutex2var_epi64(a0, s.gatherY, a1);
        const __m512i tw = shortTwiddles(w + g, s.groups), twShoup = shortTwiddles(wShoup + g, s.groups);
        if constexpr (Forward)
            bf.forward(x, y, tw, twShoup);
        else
            bf.backward(x, y, tw, twShoup);
        _mm512_storeu_si512(a + j, finish(_mm512_permutex2var_epi64(x, s.scatterA, y)));
        _mm512_storeu_si512(a + j + 8, finish(_mm512_permutex2var_epi64(x, s.scatterB, y)));
    }
}

// One stage with t >= 8: m groups, group i with twiddle w[i].
template <bool Forward, typename B>
inline void longStagePass(uint64_t* a, uint64_t n, uint64_t t, const uint64_t* w, const uint64_t* wShoup, const B& bf) {
    const uint64_t m = n / (2 * t);
    for (uint64_t i = 0; i < m; ++i) {
        const __m512i tw = _mm512_set1_epi64(static_cast<long long>(w[i]));
        const __m512i twShoup = _mm512_set1_epi64(static_cast<long long>(wShoup[i]));
        uint64_t* x = a + 2 * t * i;
        uint64_t* y = x + t;
        for (uint64_t j = 0; j < t; j += 8) {
            __m512i u = _mm512_loadu_si512(x + j), v = _mm512_loadu_si512(y + j);
            if constexpr (Forward)
                bf.forward(u, v, tw, twShoup);
            else
                bf.backward(u, v, tw, twShoup);
            _mm512_storeu_si512(x + j, u);
            _mm512_storeu_si512(y + j, v);
        }
    }
}

// Forward stages t = firstT, ..., 1 over n >= 16 entries, then bf.finishForward.
template <typename B>
inline void forwardStages(uint64_t* a, uint64_t n, uint64_t firstT, const uint64_t* roots, const uint64_t* rootsShoup,
                          const B& bf) {
    for (uint64_t t = firstT; t >= 8; t >>= 1) {
        const uint64_t m = n / (2 * t);
        longStagePass<true>(a, n, t, roots + m, rootsShoup + m, bf);
    }
    const auto keep = [](__m512i v) { return v; };
    const auto finish = [&bf](__m512i v) { return bf.finishForward(v); };
    if (firstT >= 4) shortStagePass<true>(a, n, 4, roots + n / 8, rootsShoup + n / 8, bf, keep);
    if (firstT >= 2) shortStagePass<true>(a, n, 2, roots + n / 4, rootsShoup + n / 4, bf, keep);
    if (firstT >= 1) {
        shortStagePass<true>(a, n, 1, roots + n / 2, rootsShoup + n / 2, bf, finish);
    } else {
        for (uint64_t j = 0; j < n; j += 8) _mm512_storeu_si512(a + j, finish(_mm512_loadu_si512(a + j)));
    }
}

// Inverse stages t = 1, ..., n/4 with the stage-by-stage inverse table, then
// bf.backwardLast on the pairs (j, j + n/2). n >= 16.
template <typename B>
inline void backwardStages(uint64_t* a, uint64_t n, const uint64_t* invRoots, const uint64_t* invRootsShoup,
                           const B& bf) {
    const auto keep = [](__m512i v) { return v; };
    for (uint64_t t = 1; t <= 4; t <<= 1) {
        const uint64_t base = n - n / t + 1;
        shortStagePass<false>(a, n, t, invRoots + base, invRootsShoup + base, bf, keep);
    }
    for (uint64_t t = 8; t < n / 2; t <<= 1) {
        const uint64_t base = n - n / t + 1;
        longStagePass<false>(a, n, t, invRoots + base, invRootsShoup + base, bf);
    }
    const uint64_t h = n / 2;
    for (uint64_t j = 0; j < h; j += 8) {
        __m512i x = _mm512_loadu_si512(a + j), y = _mm512_loadu_si512(a + j + h);
        bf.backwardLast(x, y);
        _mm512_storeu_si512(a + j, x);
        _mm512_storeu_si512(a + j + h, y);
    }
}

} // namespace
} // namespace zok::detail::avx512
