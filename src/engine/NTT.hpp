#pragma once

#include <cstdint>
#include <vector>

namespace deb {

// Negacyclic number-theoretic transform of one residue array modulo one prime,
// in bit-reversed order, with lazy (Harvey) butterflies.
class NTT {
public:
    // std::runtime_error unless prime = 1 mod 2 * degree and degree is a power of two.
    NTT(std::uint64_t degree, std::uint64_t prime);

    // Input in [0, 4q); output in [0, OutputModFactor * q).
    template <int OutputModFactor>
    void computeForward(std::uint64_t* a) const;
    // Input in [0, 2q); output in [0, OutputModFactor * q), multiplied by 1/N.
    template <int OutputModFactor>
    void computeBackward(std::uint64_t* a) const;

    // One forward stage of half-size t, values kept in [0, 4q).
    void computeForwardNativeSingleStep(std::uint64_t* a, std::uint64_t t) const;
    // One backward stage of half-size t < N/2, values kept in [0, 2q).
    void computeBackwardNativeSingleStep(std::uint64_t* a, std::uint64_t t) const;
    // The last backward stage merged with the scaling by 1/N; output in [0, 2q).
    void computeBackwardNativeLast(std::uint64_t* a) const;

    std::uint64_t get_prime() const { return prime_; }
    std::uint64_t get_degree() const { return degree_; }
    // forward_roots[bitrev(j)] = psi^j.
    const std::vector<std::uint64_t>& get_forward_roots() const { return forward_roots_; }
    // Powers of 1/psi in the order the backward stages read them.
    const std::vector<std::uint64_t>& get_backward_roots() const { return backward_roots_; }
    std::uint64_t get_degree_inverse() const { return degree_inverse_; }

private:
    void forwardStages(std::uint64_t* a) const;
    void backwardStages(std::uint64_t* a) const;

    std::uint64_t prime_;
    std::uint64_t two_prime_;
    std::uint64_t degree_;
    std::vector<std::uint64_t> forward_roots_;
    std::vector<std::uint64_t> backward_roots_;
    std::vector<std::uint64_t> forward_roots_shoup_;
    std::vector<std::uint64_t> backward_roots_shoup_;
    std::uint64_t degree_inverse_;
    std::uint64_t degree_inverse_shoup_;
    std::uint64_t last_root_scaled_;
    std::uint64_t last_root_scaled_shoup_;
};

} // namespace deb
