#include "core/ContextImpl.hpp"
#include "arith/PolyKernels.hpp"

#include <zok/Error.hpp>

#include <algorithm>

namespace zok::detail {

namespace {

template <typename T>
T* checked(span<T> a, uint64_t needed = kDegree) {
    if (a.size() < needed)
        throw InvalidInputError("Polynomial needs ", needed, " coefficients, got ", a.size());
    return a.data();
}

void negateMod(span<unsigned long> a, uint64_t q) {
    unsigned long* x = checked(a);
    for (uint64_t i = 0; i < kDegree; ++i) x[i] = q - x[i];
}

void addMod(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c, uint64_t q) {
    const unsigned long *x = checked(a), *y = checked(b);
    unsigned long* z = checked(c);
    for (uint64_t i = 0; i < kDegree; ++i) z[i] = subtractIfAtLeast(x[i] + y[i], q);
}

void madModScalar(span<const unsigned long> a, unsigned long s, span<unsigned long> c, uint64_t q) {
    s %= q;
    poly::madModScalar(checked(a), s, shoupPrecompute(s, q), checked(c), kDegree, q);
}

void sparseForward(const NTT& full, const NTT& sub, span<unsigned long> a, unsigned long k) {
    if (k > 0) return full.computeForward<1>(checked(a), k);
    if (sub.empty()) throw NotSupportedError("This context has no sub-transform");
    sub.computeForward<1>(checked(a, sub.getDegree()));
}

} // namespace

void ContextImpl::negateModQ(span<unsigned long> a) const { negateMod(a, barrettQ_.q); }
void ContextImpl::negateModP(span<unsigned long> a) const { negateMod(a, barrettP_.q); }

void ContextImpl::addModQ(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
    addMod(a, b, c, barrettQ_.q);
}
void ContextImpl::addModP(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
    addMod(a, b, c, barrettP_.q);
}

void ContextImpl::multModQ(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
    poly::multMod(checked(a), checked(b), checked(c), kDegree, barrettQ_);
}
void ContextImpl::multModP(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
    poly::multMod(checked(a), checked(b), checked(c), kDegree, barrettP_);
}

void ContextImpl::madModQ(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
    poly::madMod(checked(a), checked(b), checked(c), kDegree, barrettQ_);
}
void ContextImpl::madModP(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
    poly::madMod(checked(a), checked(b), checked(c), kDegree, barrettP_);
}
void ContextImpl::madModQ(span<const unsigned long> a, unsigned long s, span<unsigned long> c) const {
    madModScalar(a, s, c, barrettQ_.q);
}
void ContextImpl::madModP(span<const unsigned long> a, unsigned long s, span<unsigned long> c) const {
    madModScalar(a, s, c, barrettP_.q);
}

void ContextImpl::nttModQ(span<unsigned long> a) const { nttQ_.computeForward<1>(checked(a)); }
void ContextImpl::nttModP(span<unsigned long> a) const { nttP_.computeForward<1>(checked(a)); }
void ContextImpl::nttModQMini(span<unsigned long> a, unsigned long k) const { sparseForward(nttQ_, subNttQ_, a, k); }
void ContextImpl::nttModPMini(span<unsigned long> a, unsigned long k) const { sparseForward(nttP_, subNttP_, a, k); }
void ContextImpl::inttModQ(span<unsigned long> a) const { nttQ_.computeBackward<1>(checked(a)); }
void ContextImpl::inttModP(span<unsigned long> a) const { nttP_.computeBackward<1>(checked(a)); }

void ContextImpl::shiftIndexQ(unsigned long i, span<const unsigned long> a, span<unsigned long> c) const {
    const unsigned long* x = checked(a);
    shiftQ_.multiply(x, (i % shiftCount_) * padRank_, checked(c), barrettQ_);
}
void ContextImpl::shiftIndexP(unsigned long i, span<const unsigned long> a, span<unsigned long> c) const {
    const unsigned long* x = checked(a);
    shiftP_.multiply(x, (i % shiftCount_) * padRank_, checked(c), barrettP_);
}
void ContextImpl::shiftIndexQ(unsigned long i, span<const unsigned long> a, span<const unsigned long> b,
                              span<unsigned long> c, span<unsigned long> d) const {
    shiftIndexQ(i, a, c);
    shiftIndexQ(i, b, d);
}
void ContextImpl::shiftIndexP(unsigned long i, span<const unsigned long> a, span<const unsigned long> b,
                              span<unsigned long> c, span<unsigned long> d) const {
    shiftIndexP(i, a, c);
    shiftIndexP(i, b, d);
}

void ContextImpl::normalizeMod(span<const unsigned long> a, span<unsigned long> c, uint64_t f, uint64_t g,
                               uint64_t ratio) const {
    poly::normalizeMod(checked(a), checked(c), kDegree, f, g, ratio);
}

void ContextImpl::modUp(span<const unsigned long> a, span<unsigned long> c) const {
    const unsigned long* x = checked(a);
    unsigned long* z = checked(c);
    if (x != z) std::copy(x, x + kDegree, z);
    inttModQ(c);
    normalizeMod(c, c, barrettQ_.q, barrettP_.q, barrettP_.ratio);
    nttModP(c);
}

void ContextImpl::modDown(span<unsigned long> a, span<unsigned long> b) const {
    unsigned long* x = checked(a);
    unsigned long* y = checked(b);
    inttModP(b);
    normalizeMod(b, b, barrettP_.q, barrettQ_.q, barrettQ_.ratio);
    nttModQ(b);
    poly::subMulScalar(x, y, pInverseModQ_, pInverseModQShoup_, kDegree, barrettQ_.q);
}

} // namespace zok::detail
