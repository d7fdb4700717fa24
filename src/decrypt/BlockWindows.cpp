/*
 * Turns a list of query blocks into the output windows that decryption fills, validating every
 * block while building the list. Block w starts at w * rank and covers a window whose width is a
 * power of two. Only the last block can take fewer values than its width.
 */
#include "decrypt/BlockWindows.hpp"
#include "arith/AlignedArray.hpp"

#include <zok/Error.hpp>

#include <bit>

namespace zok::detail {

std::vector<BlockWindow> planBlockWindows(const std::vector<std::shared_ptr<IQuery>>& blocks) {
    std::vector<BlockWindow> windows;
    windows.reserve(blocks.size());
    for (uint64_t w = 0; w < blocks.size(); ++w) {
        if (!blocks[w]) throw DecryptionError("Query block ", w, " is missing");
        IQuery& block = *blocks[w];
        const uint64_t rank = block.rank;
        if (rank == 0 || rank > kDegree)
            throw DecryptionError("Query block ", w, " has rank ", rank, "; it must lie in 1 .. ", kDegree);
        const uint64_t width = std::bit_ceil(rank);
        const bool last = w + 1 == blocks.size();
        // For example, with rank 4 and showDim 10 the blocks start at offsets 0, 4 and 8, and the
        // last one takes 10 % 4 = 2 values.
        const uint64_t count = last && block.showDim % rank != 0 ? block.showDim % rank : width;
        // w <= 4096 keeps w * rank from overflowing.
        if (w > kDegree || w * rank + count > kDegree)
            throw DecryptionError("Query block ", w, " of rank ", rank, " reaches past output position ", kDegree - 1);
        // A block at level 0 carries only the Q residues, so its P pointers stay null.
        const bool twoPrimes = block.level != 0;
        windows.push_back({block.getPolyData(1, 0), block.getPolyData(0, 0),
                           twoPrimes ? block.getPolyData(1, 1) : nullptr, twoPrimes ? block.getPolyData(0, 1) : nullptr,
                           w * rank, width, count, block.encodeType != 0});
    }
    return windows;
}

} // namespace zok::detail
