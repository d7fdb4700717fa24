/*
 * Recovers the vectors of an item-packed query. checkedItemLayout first proves that every block
 * shares one rank, dimension and item count, and that the items fit in one 4096-value window.
 * decryptItems then decrypts each block into a window and scatters each item's slice of
 * coordinates into its own vector in the output.
 */
#include "decrypt/DecryptorImpl.hpp"

#include "arith/AlignedArray.hpp"

#include <zok/Error.hpp>

#include <algorithm>

namespace zok::detail {

namespace {

// The shape every block of an item-packed query shares: block j holds coordinates
// j * rank .. of each of itemCount vectors, vector s at window positions s * rank ..
struct ItemLayout {
    uint64_t rank;
    uint64_t dimension;
    uint64_t items;
};

ItemLayout checkedItemLayout(const Query& query) {
    if (query.blocks.empty() || !query.blocks.front()) throw DecryptionError("An item batch needs at least one block");
    const IQuery& first = *query.blocks.front();
    const ItemLayout layout{first.rank, first.showDim, first.itemCount};
    // Because rank is tested for zero before the division, the division is always defined. A rank
    // of 512 allows at most 8 items.
    if (layout.rank == 0 || layout.items == 0 || layout.dimension == 0 || layout.rank > kDegree ||
        layout.items > kDegree / layout.rank)
        throw DecryptionError("An item batch of ", layout.items, " vectors of rank ", layout.rank,
                              " does not fit one window of ", kDegree, " values");
    // The block count must be the ceiling of dimension over rank: 1000 coordinates at rank 256
    // need 4 blocks.
    if (query.blocks.size() != (layout.dimension - 1) / layout.rank + 1)
        throw DecryptionError("An item batch of dimension ", layout.dimension, " and rank ", layout.rank, " needs ",
                              (layout.dimension - 1) / layout.rank + 1, " blocks, not ", query.blocks.size());
    // Block 0 is checked here as well, which covers its encoding type.
    for (uint64_t j = 0; j < query.blocks.size(); ++j) {
        const IQuery* block = query.blocks[j].get();
        if (!block) throw DecryptionError("Query block ", j, " is missing");
        if (block->encodeType != static_cast<uint8_t>(EncodeType::ITEM))
            throw DecryptionError("Query block ", j, " holds a query encoding, not packed items");
        if (block->rank != layout.rank || block->showDim != layout.dimension || block->itemCount != layout.items)
            throw DecryptionError("Block ", j, " of the item batch does not share the first block's layout");
    }
    return layout;
}

} // namespace

std::vector<float> DecryptorImpl::decryptItems(Query query, const SecretKey& key, std::optional<double> scale) const {
    const SecretKeyData& sk = loadedKey(key);
    const ItemLayout layout = checkedItemLayout(query);
    // The block count is given as the ciphertext count, so it decides whether Shoup products are
    // used.
    RingDecryptor ring = ringDecryptor(sk, resolveScale(false, scale), query.blocks.size());
    std::vector<float> window(kDegree);
    std::vector<float> out(layout.items * layout.dimension);
    for (uint64_t j = 0; j < query.blocks.size(); ++j) {
        IQuery& block = *query.blocks[j];
        // Each block is checked on its own level, so a batch may mix one-prime and two-prime
        // blocks.
        const bool twoPrimes = block.level != 0;
        ring.decrypt(block.getPolyData(1, 0), block.getPolyData(0, 0), twoPrimes ? block.getPolyData(1, 1) : nullptr,
                     twoPrimes ? block.getPolyData(0, 1) : nullptr, kDegree, window.data());
        const uint64_t begin = j * layout.rank;
        // Only the last block can be short: at dimension 1000 and rank 256, block 3 begins at 768
        // and supplies 232 coordinates.
        const uint64_t count = std::min(layout.rank, layout.dimension - begin);
        // Item s takes window positions s * rank onward and lands at s * dimension + begin in the
        // output.
        for (uint64_t s = 0; s < layout.items; ++s)
            std::copy_n(window.begin() + static_cast<std::ptrdiff_t>(s * layout.rank), count,
                        out.begin() + static_cast<std::ptrdiff_t>(s * layout.dimension + begin));
    }
    return out;
}

} // namespace zok::detail
