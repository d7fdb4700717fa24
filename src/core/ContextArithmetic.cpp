/*
 * Runs the per-prime polynomial operations of ContextImpl on top of the arithmetic kernels, the
 * NTT tables and the shift-monomial tables. Every entry point first passes its spans through
 * checked, so a short buffer throws before any kernel reads it. modUp and modDown move one
 * polynomial between primes Q and P in the same way: inverse transform, a centred change of
 * modulus, then a forward transform.
 */
#include "core/ContextImpl.hpp"
#include "arith/PolyKernels.hpp"

#include <zok/Error.hpp>

#include <algorithm>

namespace zok::detail {

namespace {

// Only a minimum length is enforced: longer spans pass and only their first needed entries are
// used. For example, a span of 4000 throws "needs 4096 coefficients, got 4000".
template <typename T>
T* checked(span<T> a, uint64_t needed = kDegree) {
    if (a.size() < needed) throw InvalidInputError("Polynomial needs ", needed, " coefficients, got ", a.size());
    return a.data();
}

} // namespace

void ContextImpl::negateMod(const Prime& prime, span<unsigned long> a) {
    const uint64_t q = prime.modulus.value();
    unsigned long* x = checked(a);
    for (uint64_t i = 0; i < kDegree; ++i) x[i] = q - x[i];
}

void ContextImpl::addMod(const Prime& prime, span<const unsigned long> a, span<const unsigned long> b,
                         span<unsigned long> c) {
    poly::addMod(checked(a), checked(b), checked(c), kDegree, prime.modulus.value());
}

void ContextImpl::multMod(const Prime& prime, span<const unsigned long> a, span<const unsigned long> b,
                          span<unsigned long> c) {
    poly::multMod(checked(a), checked(b), checked(c), kDegree, prime.modulus.barrett());
}

void ContextImpl::madMod(const Prime& prime, span<const unsigned long> a, span<const unsigned long> b,
                         span<unsigned long> c) {
    poly::madMod(checked(a), checked(b), checked(c), kDegree, prime.modulus.barrett());
}

void ContextImpl::madMod(const Prime& prime, span<const unsigned long> a, unsigned long s, span<unsigned long> c) {
    const uint64_t q = prime.modulus.value();
    // s is reduced first so that the Shoup value is computed for a residue below q; s = q + 5 acts
    // exactly as 5.
    s %= q;
    poly::madModScalar(checked(a), s, prime.modulus.shoup(s), checked(c), kDegree, q);
}

void ContextImpl::forward(const Prime& prime, span<unsigned long> a) { prime.ntt.computeForward<1>(checked(a)); }

void ContextImpl::sparseForward(const Prime& prime, span<unsigned long> a, unsigned long k) {
    // When k is 0, the sub-transform runs instead. It needs only its own degree of coefficients,
    // so at dimension 128 (sub-degree 4096 / 128 = 32) a span of 32 values is accepted.
    if (k > 0) return prime.ntt.computeForward<1>(checked(a), k);
    if (prime.subNtt.empty()) throw NotSupportedError("This context has no sub-transform");
    prime.subNtt.computeForward<1>(checked(a, prime.subNtt.getDegree()));
}

void ContextImpl::backward(const Prime& prime, span<unsigned long> a) { prime.ntt.computeBackward<1>(checked(a)); }

void ContextImpl::shiftIndex(const Prime& prime, unsigned long i, span<const unsigned long> a,
                             span<unsigned long> c) const {
    const unsigned long* x = checked(a);
    // The exponent wraps by the shift count. With pad rank 64 and shift count 64, i = 70 gives (70
    // mod 64) * 64 = 384, a product by x^384.
    prime.shift.multiply(x, (i % shiftCount_) * padRank_, checked(c), prime.modulus.barrett());
}

void ContextImpl::normalizeMod(span<const unsigned long> a, span<unsigned long> c, uint64_t f, uint64_t g,
                               uint64_t ratio) const {
    poly::normalizeMod(checked(a), checked(c), kDegree, f, g, ratio);
}

void ContextImpl::modUp(span<const unsigned long> a, span<unsigned long> c) const {
    const unsigned long* x = checked(a);
    unsigned long* z = checked(c);
    // c is filled from a only when they do not alias, because the steps below all work in place on
    // c.
    if (x != z) std::copy(x, x + kDegree, z);
    inttModQ(c);
    normalizeMod(c, c, q_.modulus.value(), p_.modulus.value(), p_.modulus.barrett().ratio);
    nttModP(c);
}

void ContextImpl::modDown(span<unsigned long> a, span<unsigned long> b) const {
    unsigned long* x = checked(a);
    unsigned long* y = checked(b);
    // b's P part is turned back into coefficients, re-centred mod Q and transformed again in
    // place, which is why b's contents are lost.
    inttModP(b);
    normalizeMod(b, b, p_.modulus.value(), q_.modulus.value(), q_.modulus.barrett().ratio);
    nttModQ(b);
    poly::subMulScalar(x, y, pInverseModQ_, pInverseModQShoup_, kDegree, q_.modulus.value());
}

} // namespace zok::detail
