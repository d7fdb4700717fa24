#pragma once

#include "query/CoeffVector.hpp"
#include "query/KindAndLevel.hpp"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

namespace zok::detail {

// Batched data: many vectors, whole polynomials of `degree` coefficients back to
// back. Owned like IQuery, through a shared_ptr made for the concrete class.
class IData : public KindAndLevel {
public:
    std::uint64_t rank = 0;      // entries per packed vector
    std::uint64_t degree = 0;    // ring degree
    std::uint64_t itemCount = 0; // packed items

    virtual CoeffVector& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) = 0;
    virtual const CoeffVector& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) const = 0;
    virtual unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) = 0;
    virtual const unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) const = 0;
    virtual void serializeTo(std::vector<unsigned char>& out) const = 0;
    virtual void deserializeFrom(const std::vector<unsigned char>& in) = 0;
    virtual void serializeTo(std::ostream& os) const = 0;
    virtual void deserializeFrom(std::istream& is) = 0;
    virtual void setSize(int n, std::optional<int> m = std::nullopt) = 0;

protected:
    IData(DataType type, std::uint32_t lvl) : KindAndLevel{type, lvl} {}
    IData(const IData&) = default;
    IData& operator=(const IData&) = default;
    ~IData() = default;
};

} // namespace zok::detail
