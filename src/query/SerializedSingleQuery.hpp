#pragma once

#include "query/IQuery.hpp"

#include <istream>
#include <optional>
#include <ostream>
#include <vector>

namespace zok::detail {

// A plaintext held as 128-bit coefficients (data type SERIALIZED, level 0).
// It has no 64-bit arrays and no record form.
template <DataType D>
class SerializedSingleQuery final : public IQuery {
public:
    // PLAIN: takes over the contents of v, leaving it empty. CIPHER: refused.
    explicit SerializedSingleQuery(WideCoeffVector& v);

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

private:
    WideCoeffVector coeffs_;
};

} // namespace zok::detail
