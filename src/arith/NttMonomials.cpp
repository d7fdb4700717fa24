/*
 * Builds from one NTT the 2n powers of psi and each slot's exponent 2 brv(j) + 1. With these,
 * multiply reads slot j of the transform of x^k as psi^(e_j k mod 2n) and passes the values block
 * by block to the shared product kernel.
 */
#include "arith/NttMonomials.hpp"

#include "arith/Bits.hpp"
#include "arith/PolyKernels.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace zok::detail {

NttMonomials::NttMonomials(const NTT& ntt) : n_(ntt.getDegree()) {
    const uint64_t q = ntt.getPrime();
    // roots[brv(1)] = psi; degree 1 evaluates at the square root -1 of 1.
    const uint64_t psi = n_ >= 2 ? ntt.getRoots()[n_ / 2] : q - 1;
    const uint64_t psiShoup = shoupPrecompute(psi, q);
    psiPowers_.resize(2 * n_);
    uint64_t power = 1 % q;
    for (auto& p : psiPowers_) {
        p = power;
        power = shoupMul(power, psi, psiShoup, q);
    }
    const auto bits = static_cast<unsigned>(std::countr_zero(n_));
    oddExponents_.resize(n_);
    for (uint64_t j = 0; j < n_; ++j) oddExponents_[j] = static_cast<uint32_t>(2 * bitReverse(j, bits) + 1);
}

void NttMonomials::multiply(const uint64_t* a, uint64_t k, uint64_t* c, const BarrettConstants& q) const {
    // psi has order 2n and n is a power of two, so k & (2n - 1) is k mod 2n; with n = 4 and k = 9
    // the shift is 1.
    const uint64_t mask = 2 * n_ - 1, shift = k & mask;
    // The monomial's values block by block, then the shared product kernel.
    constexpr uint64_t kBlock = 512;
    std::array<uint64_t, kBlock> values;
    for (uint64_t start = 0; start < n_; start += kBlock) {
        const uint64_t len = std::min(kBlock, n_ - start);
        // With n = 4 and j = 1, brv gives 2 and e = 5; a shift of 3 gives 15 & 7 = 7, so the value
        // is psi^7.
        for (uint64_t j = 0; j < len; ++j) values[j] = psiPowers_[(oddExponents_[start + j] * shift) & mask];
        poly::multMod(a + start, values.data(), c + start, len, q);
    }
}

} // namespace zok::detail
