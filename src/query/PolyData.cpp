/*
 * Implements PolyData's four CoeffVectors, addressed through index(poly, prime), which rejects any
 * pair this kind does not hold. The pointer accessors also check the offset before returning a raw
 * pointer. The non-const accessor calls the const one, and both the CIPHER and PLAIN kinds are
 * instantiated here.
 */
#include "query/PolyData.hpp"

#include <zok/Error.hpp>

#include <utility>

namespace zok::detail {

template <DataType D>
PolyData<D>::PolyData(CoeffVector&& aQ, CoeffVector&& aP, CoeffVector&& bQ, CoeffVector&& bP)
    : vectors_{std::move(aQ), std::move(aP), std::move(bQ), std::move(bP)} {}

template <DataType D>
std::size_t PolyData<D>::index(int poly, int prime) {
    const bool primeOk = prime == 0 || prime == 1;
    const bool polyOk = D == DataType::CIPHER ? (poly == 0 || poly == 1) : poly == 0;
    if (!primeOk || !polyOk) throw InvalidAccessError("Invalid input");
    // Poly 1 comes first: (1,0) -> 0, (1,1) -> 1, (0,0) -> 2, (0,1) -> 3. A PLAIN kind accepts
    // only poly 0, so it reaches only slots 2 and 3.
    return static_cast<std::size_t>(1 - poly) * 2 + static_cast<std::size_t>(prime);
}

template <DataType D>
std::size_t PolyData<D>::getSize() const {
    return vectors_[index(0, 0)].size();
}

template <DataType D>
unsigned long* PolyData<D>::getPolyData(int poly, int prime, std::optional<int> offset) {
    return const_cast<unsigned long*>(std::as_const(*this).getPolyData(poly, prime, offset));
}

template <DataType D>
const unsigned long* PolyData<D>::getPolyData(int poly, int prime, std::optional<int> offset) const {
    const CoeffVector& v = vectors_[index(poly, prime)];
    const int off = offset.value();
    // An offset equal to the size is accepted and yields the one-past-the-end pointer.
    if (off < 0 || static_cast<std::size_t>(off) > v.size())
        throw InvalidAccessError("Offset ", off, " is outside a vector of ", v.size(), " coefficients");
    return v.data() + off;
}

template <DataType D>
void PolyData<D>::setSize(int n) {
    if (n < 0) throw InvalidInputError("Size must not be negative: ", n);
    for (CoeffVector& v : vectors_) v.resize(static_cast<std::size_t>(n));
}

template class PolyData<DataType::CIPHER>;
template class PolyData<DataType::PLAIN>;

} // namespace zok::detail
