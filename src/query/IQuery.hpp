#pragma once

#include "query/CoeffVector.hpp"
#include "query/KindAndLevel.hpp"

#include "arith/AlignedArray.hpp"

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <vector>

namespace zok::detail {

// One block of a query: a plaintext or ciphertext over Q (level 0) or Q and P
// (level 1). Blocks are always owned through a shared_ptr made for the
// concrete class, so the destructor is protected and not virtual.
class IQuery : public KindAndLevel {
public:
    std::uint64_t rank = 0;      // entries of the vector held by this block
    std::uint64_t showDim = 0;   // dimension of the whole vector
    std::uint64_t degree = 0;    // ring degree
    std::uint64_t itemCount = 0; // vectors packed into the block
    std::uint64_t scaleBits = 0; // log2 of the encoding scale
    std::uint8_t encodeType = 0; // 0: natural order, otherwise reversed

    virtual void serializeTo(std::vector<unsigned char>& out) const = 0;
    virtual void deserializeFrom(const std::vector<unsigned char>& in) = 0;
    virtual void serializeTo(std::ostream& os) const = 0;
    virtual void deserializeFrom(std::istream& is) = 0;
    virtual Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) = 0;
    virtual const Poly& getPoly(int poly, int prime, std::optional<const int> = std::nullopt) const = 0;
    virtual unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) = 0;
    virtual const unsigned long* getPolyData(int poly, int prime, std::optional<const int> = std::nullopt) const = 0;
    // 128-bit coefficients; only a serialized block has them.
    virtual WideCoeffVector& getPoly() = 0;
    virtual unsigned __int128* getPolyData() = 0;

protected:
    IQuery(DataType type, std::uint32_t lvl) : KindAndLevel{type, lvl} {}
    IQuery(const IQuery&) = default;
    IQuery& operator=(const IQuery&) = default;
    ~IQuery() = default;
};

} // namespace zok::detail
