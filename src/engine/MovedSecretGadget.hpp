#pragma once

#include "engine/ModArith.hpp"
#include "engine/Types.hpp"

#include <cstdint>
#include <vector>

namespace deb {

// The gadget term P Qhat s'_r of the packing key's rows, on the primes of the first digit:
// s'_r carries the secret's coefficients of class r modulo k, moved to class 0, so the
// coefficient of X^(jk) is c_j = s_(jk + r) for j < N/k. Its transform is
// sum_j c_j NTT(X^(jk)). With at most kMaxMonomials monomials (k a divisor of N) and a
// ternary secret, adding or subtracting their scaled transforms, computed once, gives the
// residues that transforming s'_r row by row gives; otherwise s'_r is transformed.
class MovedSecretGadget {
public:
    static constexpr std::uint64_t kMaxMonomials = 4;

    // arith and factor hold, for each of the first primes primes, its arithmetic and its
    // P Qhat mod q.
    MovedSecretGadget(const std::vector<ModArith>& arith, const std::vector<std::uint64_t>& factor, unsigned primes,
                      std::uint64_t k);

    // b_p += P Qhat_p s'_r on those primes; secret holds the N coefficients, scratch N entries.
    void addTo(const std::int8_t* secret, std::uint64_t r, deb_bigpoly& b, std::uint64_t* scratch) const;

private:
    const std::vector<ModArith>& arith_;
    const std::vector<std::uint64_t>& factor_;
    unsigned primes_;
    std::uint64_t degree_;
    std::uint64_t k_;
    std::uint64_t monomials_;
    std::vector<std::vector<std::uint64_t>> scaled_; // entry j * primes_ + p: P Qhat_p NTT_p(X^(jk))
};

} // namespace deb
