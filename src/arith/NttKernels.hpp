#pragma once

#include <cstdint>

// Transform kernels behind zok::detail::NTT, one set per instruction level.
namespace zok::detail::ntt {

// Read-only view of one transform's tables (see NTT).
struct Tables {
    uint64_t n, q, twoQ;
    const uint64_t* roots;
    const uint64_t* rootsShoup;
    const uint64_t* invRoots; // stage by stage: stage t starts at n - n/t + 1
    const uint64_t* invRootsShoup;
    uint64_t nInv, nInvShoup, lastFactor, lastFactorShoup;
    // floor(w 2^52 / q) of the same constants; null / 0 unless q < 2^51.
    const uint64_t* rootsShoup52;
    const uint64_t* invRootsShoup52;
    uint64_t nInvShoup52, lastFactorShoup52;
};

// Forward stages t = firstT, firstT/2, ..., 1 (lazy, values below 4q), then
// reduction to [0, R q). Input below 4q.
void forwardPortable(uint64_t* a, const Tables& t, uint64_t firstT, int R);
// Full inverse including the division by n; input below 2q, output in [0, R q).
void backwardPortable(uint64_t* a, const Tables& t, int R);
// Single stages of the portable kernels: one forward stage of half-size t
// (values below 4q), one backward stage of half-size t < n/2 (below 2q), and the
// last backward stage merged with the division by n (output below 2q).
void forwardStagePortable(uint64_t* a, const Tables& t, uint64_t halfSize);
void backwardStagePortable(uint64_t* a, const Tables& t, uint64_t halfSize);
void backwardLastPortable(uint64_t* a, const Tables& t);

// The same with AVX-512 F/DQ and with AVX2; the outputs equal the portable
// ones. R = 2 and 4 follow the portable arithmetic step by step; R = 1 uses
// approximate Shoup quotients and lazier ranges (values below 8q), so its
// intermediate values differ. AVX-512: n >= 16; AVX2: n >= 8; both q < 2^60.
void forwardAvx512(uint64_t* a, const Tables& t, uint64_t firstT, int R);
void backwardAvx512(uint64_t* a, const Tables& t, int R);
void forwardAvx2(uint64_t* a, const Tables& t, uint64_t firstT, int R);
void backwardAvx2(uint64_t* a, const Tables& t, int R);

// R = 1 only, with 52-bit multiply-add; needs the 52-bit tables (q < 2^51).
// The results equal the portable ones; intermediate values differ.
void forwardIfma(uint64_t* a, const Tables& t, uint64_t firstT);
void backwardIfma(uint64_t* a, const Tables& t);

} // namespace zok::detail::ntt
