#pragma once

#include "query/Matrix.hpp"

#include <cstddef>
#include <memory>
#include <optional>

namespace zok::detail {

// A level-1 ciphertext matrix holding several polynomials per (component, prime): a key
// container shared by the key packs and the engine bridge; copies share the key.
class VariadicKeyType {
public:
    // A new, empty level-1 matrix.
    VariadicKeyType();
    explicit VariadicKeyType(std::shared_ptr<Matrix<DataType::CIPHER>> matrix);

    // Pointer to coefficient `offset` (default 0) of component `poly` modulo Q (prime 0) or P (prime 1).
    unsigned long* getPolyData(int poly, int prime, std::optional<int> offset = std::nullopt);
    const unsigned long* getPolyData(int poly, int prime, std::optional<int> offset = std::nullopt) const;
    // All four vectors to n coefficients.
    void setSize(int n);
    std::size_t getSize() const;

    Matrix<DataType::CIPHER>& matrix() { return *matrix_; }
    const Matrix<DataType::CIPHER>& matrix() const { return *matrix_; }
    const std::shared_ptr<Matrix<DataType::CIPHER>>& shared() const { return matrix_; }

private:
    std::shared_ptr<Matrix<DataType::CIPHER>> matrix_;
};

} // namespace zok::detail
