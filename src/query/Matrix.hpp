#pragma once

#include "query/IData.hpp"
#include "query/PolyData.hpp"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

namespace zok::detail {

// Batched data whose coefficients live in a PolyData. Vectors given to the
// constructors are moved in; polynomial 1 comes first in every argument list.
template <DataType D>
class Matrix final : public IData {
    static_assert(D == DataType::CIPHER || D == DataType::PLAIN);

public:
    // Empty vectors; a non-zero level means 1.
    explicit Matrix(int level);
    // PLAIN: poly 0 mod Q, level 0. CIPHER: refused.
    explicit Matrix(CoeffVector q);
    // PLAIN: poly 0 mod Q and mod P, level 1. CIPHER: poly 1 and poly 0 mod Q, level 0.
    Matrix(CoeffVector first, CoeffVector second);
    // CIPHER: poly 1 mod Q, poly 1 mod P, poly 0 mod Q, poly 0 mod P, level 1. PLAIN: refused.
    Matrix(CoeffVector aQ, CoeffVector aP, CoeffVector bQ, CoeffVector bP);

    CoeffVector& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const CoeffVector& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) const override;
    unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) const override;
    void serializeTo(std::vector<unsigned char>& out) const override;
    void deserializeFrom(const std::vector<unsigned char>& in) override;
    void serializeTo(std::ostream& os) const override;
    void deserializeFrom(std::istream& is) override;
    // PLAIN: poly 0 to n (m ignored). CIPHER: poly 1 to m when given, else n; poly 0 to n.
    // Mod-P vectors only at level 1.
    void setSize(int n, std::optional<int> m = std::nullopt) override;

    PolyData<D>& polyData() { return data_; }
    const PolyData<D>& polyData() const { return data_; }

    // Polynomials per vector in the record: ceil(itemCount / degree).
    std::uint64_t polyCount() const;

private:
    // Coefficients written per vector; refuses a degree other than 4096 and
    // vectors shorter than the item count needs.
    std::size_t writableCoefficientCount() const;
    // Validates (poly, prime) against kind and level; returns the PolyData pair.
    std::pair<int, int> select(int poly, int prime) const;

    PolyData<D> data_;
};

} // namespace zok::detail
