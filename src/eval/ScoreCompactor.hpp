#pragma once

#include "core/ContextImpl.hpp"
#include "query/CompactScores.hpp"
#include "query/IData.hpp"

#include <cstdint>

namespace zok::eval::detail {

// The modulus of a compact answer and the low bits of b' it drops.
struct CompactBits {
    unsigned modulusBits;
    unsigned droppedBits;
};

// The cheapest bits (fewest per item: modulusBits for a', modulusBits - droppedBits for b')
// whose switch adds at most maxError to a score carried at scoreScale under the prime q.
// InvalidInputError for a scale or error that is not positive and finite, and for an
// error that even the largest compact modulus cannot keep.
CompactBits chooseCompactBits(double scoreScale, double maxError, uint64_t q);
// The largest score error the switch to these bits adds, with the margin chooseCompactBits keeps.
double compactScoreError(CompactBits bits, double scoreScale, uint64_t q);

// The inner-product result `full` (ring ciphertexts mod Q in transform form, level 0,
// pad rank full.rank) in the compact form, its ciphertexts split across `threads` threads
// (the same bytes for any count).
zok::detail::CompactScores compactScores(const zok::detail::ContextImpl& context, const zok::detail::IData& full,
                                         CompactBits bits, unsigned threads);

} // namespace zok::eval::detail
