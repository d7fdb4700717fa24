/*
 * Implements SerializedSingleQuery, a block holding 128-bit coefficients. Each 64-bit accessor and
 * each serializer throws InvalidAccessError through refuse64Bit. Only the wide getPoly and
 * getPolyData reach the data. The constructor and both wide accessors throw for any kind other
 * than PLAIN.
 */
#include "query/SerializedSingleQuery.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

namespace {
[[noreturn]] void refuse64Bit() { throw InvalidAccessError("Not compatible type to access to 64-bit array"); }
} // namespace

template <DataType D>
SerializedSingleQuery<D>::SerializedSingleQuery(WideCoeffVector& v) : IQuery(DataType::SERIALIZED, 0) {
    // The check comes before the move, so for a non-PLAIN kind v keeps its coefficients.
    if constexpr (D != DataType::PLAIN) throw InvalidAccessError("Check");
    coeffs_ = std::move(v);
    // v is cleared after the move, so the caller is always left with an empty vector.
    v.clear();
}

template <DataType D>
void SerializedSingleQuery<D>::serializeTo(std::vector<unsigned char>&) const {
    refuse64Bit();
}

template <DataType D>
void SerializedSingleQuery<D>::deserializeFrom(const std::vector<unsigned char>&) {
    refuse64Bit();
}

template <DataType D>
void SerializedSingleQuery<D>::serializeTo(std::ostream&) const {
    refuse64Bit();
}

template <DataType D>
void SerializedSingleQuery<D>::deserializeFrom(std::istream&) {
    refuse64Bit();
}

template <DataType D>
Poly& SerializedSingleQuery<D>::getPoly(int, int, std::optional<const int>) {
    refuse64Bit();
}

template <DataType D>
const Poly& SerializedSingleQuery<D>::getPoly(int, int, std::optional<const int>) const {
    refuse64Bit();
}

template <DataType D>
unsigned long* SerializedSingleQuery<D>::getPolyData(int, int, std::optional<const int>) {
    refuse64Bit();
}

template <DataType D>
const unsigned long* SerializedSingleQuery<D>::getPolyData(int, int, std::optional<const int>) const {
    refuse64Bit();
}

template <DataType D>
WideCoeffVector& SerializedSingleQuery<D>::getPoly() {
    if constexpr (D != DataType::PLAIN) throw InvalidAccessError("Check");
    return coeffs_;
}

template <DataType D>
unsigned __int128* SerializedSingleQuery<D>::getPolyData() {
    if constexpr (D != DataType::PLAIN) throw InvalidAccessError("Check");
    return coeffs_.data();
}

template class SerializedSingleQuery<DataType::CIPHER>;
template class SerializedSingleQuery<DataType::PLAIN>;

} // namespace zok::detail
