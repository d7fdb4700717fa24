/*
 * Adds the scaled transform of one moved secret class to the residues of b on the first primes_
 * primes. The constructor fills scaled_ only when k divides the degree and at most kMaxMonomials
 * monomials arise. addTo uses that table only when it exists and every moved coefficient is in
 * {-1, 0, 1}; otherwise it transforms the class prime by prime into scratch.
 */
#include "engine/MovedSecretGadget.hpp"

#include <algorithm>

namespace deb {

MovedSecretGadget::MovedSecretGadget(const std::vector<ModArith>& arith, const std::vector<std::uint64_t>& factor,
                                     unsigned primes, std::uint64_t k)
    : arith_(arith), factor_(factor), primes_(primes), degree_(arith.at(0).get_degree()), k_(k),
      monomials_(k <= degree_ ? degree_ / k : 0) {
    if (degree_ % k != 0 || monomials_ > kMaxMonomials) {
        return;
    }
    for (std::uint64_t j = 0; j < monomials_; ++j) {
        for (unsigned p = 0; p < primes_; ++p) {
            // Entries are pushed j-major and p-minor, which gives index j * primes_ + p. The
            // forward output in [0, q) is what constMult<1> is given.
            std::vector<std::uint64_t>& term = scaled_.emplace_back(degree_, 0);
            term[j * k] = 1;
            arith_[p].get_ntt()->computeForward<1>(term.data());
            arith_[p].constMult<1>(term.data(), factor_[p], term.data(), degree_);
        }
    }
}

void MovedSecretGadget::addTo(const std::int8_t* secret, std::uint64_t r, deb_bigpoly& b,
                              std::uint64_t* scratch) const {
    if (monomials_ == 0) {
        return; // k > N: s'_r is zero
    }
    const auto coefficient = [&](std::uint64_t j) { return secret[j * k_ + r]; };
    // Example: N = 8, k = 4, r = 1 reads s_1 and s_5 as c_0 and c_1.
    bool ternary = true;
    for (std::uint64_t j = 0; j < monomials_; ++j) {
        ternary = ternary && coefficient(j) >= -1 && coefficient(j) <= 1;
    }
    if (!scaled_.empty() && ternary) {
        for (std::uint64_t j = 0; j < monomials_; ++j) {
            for (unsigned p = 0; p < primes_; ++p) {
                std::uint64_t* row = b.get_data(p);
                if (coefficient(j) == 1) {
                    arith_[p].addVector(row, row, scaled_[j * primes_ + p].data(), degree_);
                } else if (coefficient(j) == -1) {
                    arith_[p].subVector(row, row, scaled_[j * primes_ + p].data(), degree_);
                }
            }
        }
        return;
    }
    for (unsigned p = 0; p < primes_; ++p) {
        const std::uint64_t q = arith_[p].get_prime();
        // The zeroing is repeated for each prime because only positions j * k are written, and the
        // previous prime's transform fills every other entry.
        std::fill(scratch, scratch + degree_, 0);
        for (std::uint64_t j = 0; j < monomials_; ++j) {
            const std::int64_t c = coefficient(j);
            // A negative coefficient is stored as its residue, so -1 becomes q - 1.
            scratch[j * k_] = c < 0 ? q - static_cast<std::uint64_t>(-c) : static_cast<std::uint64_t>(c);
        }
        arith_[p].get_ntt()->computeForward<1>(scratch);
        arith_[p].constMult<1>(scratch, factor_[p], scratch, degree_);
        arith_[p].addVector(b.get_data(p), b.get_data(p), scratch, degree_);
    }
}

} // namespace deb
