/*
 * Builds the server's store of encrypted items from the client's ITEM batches. The constructor
 * works in two passes. The first checks each batch's level, its item count and whether it fits in
 * its group, and totals the items. The second shifts every block's b and a polynomials to the
 * batch's first slot and adds them into one flat residue array. poly and offset then address that
 * array read-only. Residues mod P are kept only when the batches carry them.
 */
#include "eval/EncryptedItems.hpp"
#include "eval/CipherBlocks.hpp"
#include "eval/ItemPlaintexts.hpp"
#include "eval/PolyView.hpp"

#include <zok/Error.hpp>

#include <limits>

namespace zok::eval::detail {

EncryptedItems::EncryptedItems(const ContextImpl& context, const std::vector<zok::detail::Query>& batches)
    : layout_(itemLayout(context)), perGroup_(kDegree / context.getPadRank()) {
    if (batches.empty()) throw InvalidInputError("An encrypted database needs at least one item batch");
    const uint64_t q = context.getParam()->getPrimeQ();
    const uint64_t p = context.getParam()->getPrimeP();
    std::vector<CipherBlocks> ciphers;
    std::vector<uint64_t> counts;
    ciphers.reserve(batches.size());
    for (const auto& batch : batches) {
        ciphers.push_back(checkedBlocks(batch, layout_, EncodeType::ITEM, q, p));
        // The level is read from whether mod-P residues are present, and every batch must match
        // the first one.
        if (ciphers.back().bP.size() != ciphers.front().bP.size())
            throw InvalidInputError("Item batches of different levels cannot share a database");
        const uint64_t c = batch.blocks.front()->itemCount;
        for (const auto& block : batch.blocks)
            if (block->itemCount != c)
                throw InvalidInputError("The blocks of an item batch disagree on its item count");
        // A batch fills consecutive slots of one group.
        if (c == 0 || c > perGroup_ - count_ % perGroup_)
            throw InvalidInputError("An item batch of ", c, " items does not fit the ", perGroup_ - count_ % perGroup_,
                                    " slots left in its group");
        counts.push_back(c);
        count_ += c;
    }
    if (count_ > std::numeric_limits<uint32_t>::max())
        throw InvalidInputError("An encrypted database holds at most 2^32 - 1 items");
    groups_ = (count_ + perGroup_ - 1) / perGroup_;
    // Level-1 batches carry bP, so they need a second prime.
    primes_ = ciphers.front().bP.empty() ? 1 : 2;

    // Zero-filled so the additions below start from zero and any slot past the last item
    // contributes nothing.
    residues_.assign(groups_ * blockCount() * 2 * primes_ * kDegree, 0);
    zok::detail::Poly shifted;
    uint64_t first = 0;
    for (size_t i = 0; i < ciphers.size(); ++i) {
        const uint64_t group = first / perGroup_;
        const uint64_t slot = first % perGroup_;
        const CipherBlocks& c = ciphers[i];
        for (uint64_t k = 0; k < blockCount(); ++k)
            for (int part = 0; part < 2; ++part) {
                unsigned long* target = residues_.data() + offset(group, k, part, 0);
                context.shiftIndexQ(slot, polyView(part == 0 ? c.b[k] : c.a[k]), polyView(shifted.data()));
                // Batches that share a group start at different slots, so adding their shifted
                // ciphertexts combines them into one ciphertext per block.
                context.addModQ(polyView(target), polyView(shifted.data()), polyView(target));
                if (!hasP()) continue;
                target = residues_.data() + offset(group, k, part, 1);
                context.shiftIndexP(slot, polyView(part == 0 ? c.bP[k] : c.aP[k]), polyView(shifted.data()));
                context.addModP(polyView(target), polyView(shifted.data()), polyView(target));
            }
        first += counts[i];
    }
}

const unsigned long* EncryptedItems::poly(uint64_t group, uint64_t block, int part, int prime) const {
    return residues_.data() + offset(group, block, part, prime);
}

uint64_t EncryptedItems::offset(uint64_t group, uint64_t block, int part, int prime) const {
    // Example with 3 blocks and 2 primes: group 1, block 2, part 1, prime 0 is ((1*3+2)*2+1)*2 =
    // 22 polynomials in, so 22 * 4096 residues.
    return (((group * blockCount() + block) * 2 + static_cast<uint64_t>(part)) * primes_ +
            static_cast<uint64_t>(prime)) *
           kDegree;
}

} // namespace zok::eval::detail
