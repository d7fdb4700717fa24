#pragma once

#include "query/CoeffVector.hpp"

#include <zok/Enums.hpp>

#include <array>
#include <cstddef>
#include <optional>

namespace zok::detail {

// Coefficient store of a matrix: [poly 1 mod Q][poly 1 mod P][poly 0 mod Q][poly 0 mod P].
template <DataType D>
class PolyData {
    static_assert(D == DataType::CIPHER || D == DataType::PLAIN);

public:
    PolyData() = default;
    PolyData(CoeffVector&& aQ, CoeffVector&& aP, CoeffVector&& bQ, CoeffVector&& bP);

    // Coefficients in the poly-0 mod-Q vector.
    std::size_t getSize() const;
    // Pointer to coefficient `offset` of vector (poly, prime); prime is exactly 0 or 1.
    // An absent offset throws std::bad_optional_access.
    unsigned long* getPolyData(int poly, int prime, std::optional<int> offset);
    const unsigned long* getPolyData(int poly, int prime, std::optional<int> offset) const;
    // All four vectors to n coefficients; new ones are 0.
    void setSize(int n);

    CoeffVector& vector(int poly, int prime) { return vectors_[index(poly, prime)]; }
    const CoeffVector& vector(int poly, int prime) const { return vectors_[index(poly, prime)]; }

private:
    // Throws "Invalid input" for a pair this kind does not hold.
    static std::size_t index(int poly, int prime);

    std::array<CoeffVector, 4> vectors_;
};

} // namespace zok::detail
