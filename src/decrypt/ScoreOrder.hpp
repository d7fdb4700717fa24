#pragma once

#include "arith/AlignedArray.hpp"

#include <cstdint>

namespace zok::detail {

// Scores of one ring ciphertext in item order: item i comes from coefficient
// (i mod S) * R + i / S, with R = padRank (a power of two up to 4096) and
// S = 4096 / R. Calls visit(i, coefficient) for i = 0 .. 4095 in turn;
// R = 4096 is the natural order.
template <typename Visit>
void forEachInItemOrder(uint64_t padRank, Visit visit) {
    const uint64_t shifts = kDegree / padRank;
    if (shifts == 1) {
        for (uint64_t i = 0; i < kDegree; ++i) visit(i, i);
        return;
    }
    // Item a*S + b sits at coefficient b*R + a: a transpose of an S x R table.
    for (uint64_t a = 0; a < padRank; ++a)
        for (uint64_t b = 0; b < shifts; ++b) visit(a * shifts + b, b * padRank + a);
}

} // namespace zok::detail
