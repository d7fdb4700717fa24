#pragma once

#include "eval/CipherBlocks.hpp"

#include "arith/Modular.hpp"
#include "query/CoeffVector.hpp"

#include <cstdint>
#include <vector>

namespace zok::eval::detail {

// A polynomial in transform form with the Shoup values floor(v 2^64 / prime)
// of its entries.
struct Multiplier {
    const unsigned long* value;
    const unsigned long* shoup;
};

// A checked query's polynomials as multipliers: each multiplies every item
// group of a search, so their Shoup values, taken once, make each product one
// Shoup product instead of a Barrett reduction.
class QueryMultipliers {
public:
    QueryMultipliers(const CipherBlocks& blocks, const zok::detail::BarrettConstants& q,
                     const zok::detail::BarrettConstants& p);
    QueryMultipliers(QueryMultipliers&&) = default;
    QueryMultipliers(const QueryMultipliers&) = delete;
    QueryMultipliers& operator=(const QueryMultipliers&) = delete;

    std::vector<Multiplier> b, a;   // mod Q, one per block
    std::vector<Multiplier> bP, aP; // mod P, one per block, or empty

private:
    zok::detail::CoeffVector shoup_; // kDegree values per polynomial
};

// sum <- x * m mod prime, or sum + x * m when `add`; x below 2^62.
void multiplyInto(const unsigned long* x, Multiplier m, unsigned long* sum, bool add, uint64_t prime);

} // namespace zok::eval::detail
