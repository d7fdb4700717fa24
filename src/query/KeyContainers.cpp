/*
 * Implements the two key containers over shared storage: FixedKeyType wraps one cipher SingleBlock
 * and VariadicKeyType wraps a cipher Matrix. Each refuses a null pointer when constructed and
 * otherwise forwards coefficient access and sizing to the wrapped object.
 */
#include "query/FixedKeyType.hpp"
#include "query/VariadicKeyType.hpp"

#include <zok/Error.hpp>

#include <utility>

namespace zok::detail {

namespace {
void checkKeyPresent(const void* key) {
    if (key == nullptr) throw InvalidAccessError("Key container holds no key");
}
} // namespace

// Level 1, so the mod-P components exist.
FixedKeyType::FixedKeyType() : block_(std::make_shared<SingleBlock<DataType::CIPHER>>(1)) {}

FixedKeyType::FixedKeyType(std::shared_ptr<SingleBlock<DataType::CIPHER>> block) : block_(std::move(block)) {
    checkKeyPresent(block_.get());
}

unsigned long* FixedKeyType::getPolyData(int poly, int prime, std::optional<int> offset) {
    // The non-const overload reuses the offset check of the const one; casting away const is sound
    // because *this is non-const here.
    return const_cast<unsigned long*>(std::as_const(*this).getPolyData(poly, prime, offset));
}

const unsigned long* FixedKeyType::getPolyData(int poly, int prime, std::optional<int> offset) const {
    const int off = offset.value_or(0);
    // An offset equal to kDegree is accepted and yields the pointer just past the polynomial.
    if (off < 0 || static_cast<std::uint64_t>(off) > kDegree)
        throw InvalidAccessError("Offset ", off, " is outside a polynomial of ", kDegree, " coefficients");
    return block_->getPolyData(poly, prime) + off;
}

VariadicKeyType::VariadicKeyType() : matrix_(std::make_shared<Matrix<DataType::CIPHER>>(1)) {}

VariadicKeyType::VariadicKeyType(std::shared_ptr<Matrix<DataType::CIPHER>> matrix) : matrix_(std::move(matrix)) {
    checkKeyPresent(matrix_.get());
}

unsigned long* VariadicKeyType::getPolyData(int poly, int prime, std::optional<int> offset) {
    return matrix_->polyData().getPolyData(poly, prime, offset.value_or(0));
}

const unsigned long* VariadicKeyType::getPolyData(int poly, int prime, std::optional<int> offset) const {
    return matrix_->polyData().getPolyData(poly, prime, offset.value_or(0));
}

void VariadicKeyType::setSize(int n) { matrix_->polyData().setSize(n); }

std::size_t VariadicKeyType::getSize() const { return matrix_->polyData().getSize(); }

} // namespace zok::detail
