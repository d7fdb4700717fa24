#pragma once

#include "arith/NTT.hpp"

#include <cstdint>

namespace deb {

// Negacyclic number-theoretic transform of one residue array modulo one prime,
// in bit-reversed order, with lazy (Harvey) butterflies: the engine's face of
// the shared transform, with the engine's checks and names.
class NTT {
public:
    // std::runtime_error unless prime = 1 mod 2 * degree and degree is a power of two.
    NTT(std::uint64_t degree, std::uint64_t prime);

    // Input in [0, 4q); output in [0, OutputModFactor * q).
    template <int OutputModFactor>
    void computeForward(std::uint64_t* a) const {
        ntt_.computeForward<OutputModFactor>(a);
    }
    // Input in [0, 2q); output in [0, OutputModFactor * q), multiplied by 1/N.
    template <int OutputModFactor>
    void computeBackward(std::uint64_t* a) const {
        ntt_.computeBackward<OutputModFactor>(a);
    }

    // One forward stage of half-size t, values kept in [0, 4q).
    void computeForwardNativeSingleStep(std::uint64_t* a, std::uint64_t t) const { ntt_.forwardStage(a, t); }
    // One backward stage of half-size t < N/2, values kept in [0, 2q).
    void computeBackwardNativeSingleStep(std::uint64_t* a, std::uint64_t t) const { ntt_.backwardStage(a, t); }
    // The last backward stage merged with the scaling by 1/N; output in [0, 2q).
    void computeBackwardNativeLast(std::uint64_t* a) const { ntt_.backwardLastStage(a); }

    std::uint64_t get_prime() const { return ntt_.getPrime(); }
    std::uint64_t get_degree() const { return ntt_.getDegree(); }
    // forward_roots[bitrev(j)] = psi^j.
    const zok::detail::U64Vector& get_forward_roots() const { return ntt_.getRoots(); }
    // Powers of 1/psi in the order the backward stages read them.
    const zok::detail::U64Vector& get_backward_roots() const { return ntt_.getInverseRoots(); }
    std::uint64_t get_degree_inverse() const { return ntt_.getDegreeInverse(); }

private:
    zok::detail::NTT ntt_;
};

} // namespace deb
