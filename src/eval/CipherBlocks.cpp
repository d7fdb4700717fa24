/*
 * Turns a block-mode query into raw polynomial pointers for evaluation after checking each block.
 * Every block must be a ciphertext of the expected encode type whose degree, rank and dimension
 * match the layout, the block count must equal the window count, and residues must already be
 * reduced. The returned pointers come from the query's blocks, so the query must outlive the
 * result.
 */
#include "eval/CipherBlocks.hpp"

#include "arith/AlignedArray.hpp"

#include <zok/Error.hpp>

#include <algorithm>

namespace zok::eval::detail {

using zok::detail::kDegree;

void requireReduced(const unsigned long* v, uint64_t n, uint64_t prime, const char* what) {
    if (std::any_of(v, v + n, [prime](unsigned long x) { return x >= prime; }))
        throw InvalidInputError(what, " holds a residue that is not reduced");
}

CipherBlocks checkedBlocks(const zok::detail::Query& query, const zok::detail::WindowLayout& layout, EncodeType type,
                           uint64_t q, uint64_t p) {
    const char* name = type == EncodeType::QUERY ? "QUERY" : "ITEM";
    if (query.blocks.size() != layout.windowCount())
        throw InvalidInputError(name, " ciphertext holds ", query.blocks.size(), " blocks, this context needs ",
                                layout.windowCount());
    CipherBlocks cipher;
    for (const auto& block : query.blocks) {
        if (!block || block->getDataType() != DataType::CIPHER)
            throw InvalidInputError("The evaluator needs encrypted ", name, " blocks");
        if (block->degree != kDegree || block->rank != layout.rank() || block->showDim != layout.showDim() ||
            block->encodeType != static_cast<uint8_t>(type))
            throw InvalidInputError("Block (rank ", block->rank, ", dimension ", block->showDim,
                                    ") is not an encrypted ", name, " of this context (rank ", layout.rank(),
                                    ", dimension ", layout.showDim(), ")");
        // The first argument picks b (0) or a (1); the second picks the modulus, 0 for q and 1 for
        // p.
        const unsigned long* b = block->getPolyData(0, 0);
        const unsigned long* a = block->getPolyData(1, 0);
        requireReduced(b, kDegree, q, name);
        requireReduced(a, kDegree, q, name);
        cipher.b.push_back(b);
        cipher.a.push_back(a);
        // Residues mod P are checked even when another block lacks them and the lists are later
        // emptied.
        if (block->level != 0) {
            requireReduced(block->getPolyData(0, 1), kDegree, p, name);
            requireReduced(block->getPolyData(1, 1), kDegree, p, name);
            cipher.bP.push_back(block->getPolyData(0, 1));
            cipher.aP.push_back(block->getPolyData(1, 1));
        }
    }
    // Mod P only when every block has it.
    if (cipher.bP.size() != cipher.b.size()) {
        cipher.bP.clear();
        cipher.aP.clear();
    }
    return cipher;
}

} // namespace zok::eval::detail
