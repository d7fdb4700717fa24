#pragma once

#include "arith/AlignedArray.hpp"
#include "arith/NttKernels.hpp"

#include <cstdint>
#include <vector>

namespace zok::detail {

using U64Vector = std::vector<uint64_t, AlignedAllocator<uint64_t, 256>>;

// Negacyclic number-theoretic transform of degree n modulo a prime q < 2^62
// with q = 1 mod 2n. The forward transform maps coefficients to the
// evaluations at psi^(2 brv(j) + 1), stored in bit-reversed order; the
// backward transform undoes it including the division by n. Twiddles are
// applied as Shoup products and values stay lazily reduced between stages.
class NTT {
public:
    NTT() = default; // empty: degree 0, no tables

    // psi is the smallest primitive 2n-th root of unity mod q.
    NTT(uint64_t n, uint64_t q);
    // Degree k with the 2k-th root psi_N^(N/k), psi_N the smallest primitive
    // 2N-th root of unity mod q; k is a power of two not above N.
    NTT(uint64_t N, uint64_t q, uint64_t k);

    // In place over getDegree() entries; input in [0, 4q), output in [0, R q). R = 1, 2, 4.
    template <int R>
    void computeForward(uint64_t* a) const;
    // The same for a polynomial that is zero from index k on (only a[0 .. k-1]
    // are read, every entry is written). k is a power of two not above the degree.
    template <int R>
    void computeForward(uint64_t* a, uint64_t k) const;
    // In place inverse including the division by n; input in [0, 2q), output in [0, R q). R = 1, 2.
    template <int R>
    void computeBackward(uint64_t* a) const;

    // Single stages of the plain kernel: forward of half-size t (values stay
    // below 4q), backward of half-size t < n/2 (below 2q), and the last backward
    // stage with the division by n (below 2q).
    void forwardStage(uint64_t* a, uint64_t t) const;
    void backwardStage(uint64_t* a, uint64_t t) const;
    void backwardLastStage(uint64_t* a) const;

    uint64_t getDegree() const { return n_; }
    uint64_t getPrime() const { return q_; }
    bool empty() const { return n_ == 0; }
    // roots[brv(i)] = psi^i; the inverse table holds the inverse powers stage by stage.
    const U64Vector& getRoots() const { return roots_; }
    const U64Vector& getInverseRoots() const { return invRoots_; }
    uint64_t getDegreeInverse() const { return nInv_; }

private:
    ntt::Tables tables() const;
    // Stages t = firstT, ..., 1 and the reduction to [0, R q) with the best kernel.
    void forward(uint64_t* a, uint64_t firstT, int R) const;

    uint64_t q_ = 0;
    uint64_t twoQ_ = 0;
    uint64_t n_ = 0;
    U64Vector roots_;
    U64Vector invRoots_;
    U64Vector rootsShoup_;
    U64Vector invRootsShoup_;
    uint64_t nInv_ = 0; // n^-1 mod q
    uint64_t nInvShoup_ = 0;
    uint64_t lastFactor_ = 0;
    uint64_t lastFactorShoup_ = 0;
    // Shoup values with 52-bit precision for the multiply-add kernels; only when q < 2^51.
    U64Vector rootsShoup52_;
    U64Vector invRootsShoup52_;
    uint64_t nInvShoup52_ = 0;
    uint64_t lastFactorShoup52_ = 0;
};

} // namespace zok::detail
