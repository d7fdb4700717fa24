#pragma once

#include "arith/Modular.hpp"
#include "arith/NTT.hpp"

#include <cstdint>
#include <vector>

namespace zok::detail {

// Products by monomials x^k in the transform domain of one NTT. Entry j of the
// transform of x^k is w_j^k with w_j = psi^(2 brv(j) + 1), so the 2n powers of
// psi serve every k: no table per shift.
class NttMonomials {
public:
    NttMonomials() = default;
    explicit NttMonomials(const NTT& ntt);

    // c <- a * (transform of x^k), over the transform's degree; inputs below q,
    // c may alias a. Equal to multMod by the transformed monomial.
    void multiply(const uint64_t* a, uint64_t k, uint64_t* c, const BarrettConstants& q) const;

private:
    uint64_t n_ = 0;
    std::vector<uint64_t> psiPowers_;    // psi^e for e < 2n
    std::vector<uint32_t> oddExponents_; // 2 brv(j) + 1
};

} // namespace zok::detail
