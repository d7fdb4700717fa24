#pragma once

#include "query/IQuery.hpp"

#include <array>
#include <cstddef>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

namespace zok::detail {

// A block with inline storage for two polynomials times two residues,
// laid out [poly 0 mod Q][poly 0 mod P][poly 1 mod Q][poly 1 mod P].
// Polynomial 1 comes first in every argument list.
template <DataType D>
class SingleBlock final : public IQuery {
    static_assert(D == DataType::CIPHER || D == DataType::PLAIN);

public:
    // Placeholder with all coefficients 0; a non-zero level means 1.
    explicit SingleBlock(int level);
    // PLAIN: poly 0 mod Q, level 0. CIPHER: refused.
    explicit SingleBlock(const Poly& q);
    // PLAIN: poly 0 mod Q and mod P, level 1. CIPHER: poly 1 and poly 0 mod Q, level 0.
    SingleBlock(const Poly& first, const Poly& second);
    // CIPHER: poly 1 mod Q, poly 1 mod P, poly 0 mod Q, poly 0 mod P, level 1. PLAIN: refused.
    SingleBlock(const Poly& aQ, const Poly& aP, const Poly& bQ, const Poly& bP);
    explicit SingleBlock(std::istream& is);
    explicit SingleBlock(const std::vector<unsigned char>& in);

    void serializeTo(std::vector<unsigned char>& out) const override;
    void deserializeFrom(const std::vector<unsigned char>& in) override;
    void serializeTo(std::ostream& os) const override;
    void deserializeFrom(std::istream& is) override;
    Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) const override;
    unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) override;
    const unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) const override;
    WideCoeffVector& getPoly() override;
    unsigned __int128* getPolyData() override;

    // Bytes of this block's record: 45-byte header plus one array per residue in use.
    std::size_t recordSize() const;

private:
    std::size_t slot(int poly, int prime) const;
    void zeroArraysOutsideRecord();

    // Zeroed by every constructor except the readers, which fill what the record carries.
    std::array<Poly, 4> polys_;
};

} // namespace zok::detail
