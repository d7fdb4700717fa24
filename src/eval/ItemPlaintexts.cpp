/*
 * Encodes a plaintext database once into one polynomial mod Q per group and query block.
 * itemLayout picks the FLAT or BLOCKED window layout, and refuses the context in any other mode.
 * The constructor lays each group's items side by side, scales and rounds them, and transforms
 * each polynomial in place. plaintext returns one of the stored polynomials by group and block.
 */
#include "eval/ItemPlaintexts.hpp"

#include "encrypt/EncodingScale.hpp"
#include "encrypt/ResidueEncoding.hpp"

#include <zok/Error.hpp>

#include <algorithm>

namespace zok::eval::detail {

zok::detail::WindowLayout itemLayout(const ContextImpl& context) {
    const auto* mode = zok::detail::findModeTraits(context.getEvalMode());
    if (!mode || mode->evaluation != zok::detail::Evaluation::EVAL_KEYS)
        throw NotSupportedError("The evaluator serves the FLAT and BLOCKED modes only");
    return zok::detail::WindowLayout::of(mode->windows, context.getShowDim());
}

ItemPlaintexts::ItemPlaintexts(const ContextImpl& context, const float* values, uint64_t count,
                               std::optional<float> itemScale)
    : layout_(itemLayout(context)), count_(count), perGroup_(kDegree / context.getPadRank()),
      groups_((count + perGroup_ - 1) / perGroup_) {
    const uint64_t window = context.getPadRank();
    const uint64_t dimension = layout_.showDim();
    // Each item must fill exactly one window of R coefficients for the side-by-side packing below.
    if (layout_.occupied() != window) throw InvalidInputError("Item layout does not match the context's pad rank");
    const auto scale = zok::detail::resolveEncodingScale(context, itemScale);
    zok::detail::requireEncodable(values, count * dimension, scale.value);

    // Sized for every group in full, so the last group's unused slots are stored too.
    residues_.resize(groups_ * blockCount() * kDegree);
    zok::detail::FloatWindow item{};
    zok::detail::FloatWindow packed{};
    for (uint64_t g = 0; g < groups_; ++g) {
        // The last group may be partial; for example, R 8 gives 512 items per group, so 1000 items
        // make groups of 512 and 488.
        const uint64_t inGroup = std::min(perGroup_, count - g * perGroup_);
        for (uint64_t k = 0; k < blockCount(); ++k) {
            // Cleared for every block so that the slots past a partial group stay zero.
            packed.fill(0.0f);
            for (uint64_t s = 0; s < inGroup; ++s) {
                layout_.fill(values + (g * perGroup_ + s) * dimension, k, EncodeType::ITEM, item);
                // Only the first R entries of the filled window are kept, so item s lands at
                // coefficient s R.
                std::copy_n(item.begin(), window, packed.begin() + s * window);
            }
            unsigned long* out = residues_.data() + (g * blockCount() + k) * kDegree;
            zok::detail::roundToResidues(packed.data(), kDegree, scale.value, context.getBarrettQ(), out);
            context.nttModQ(span<unsigned long>(out, kDegree));
        }
    }
}

const unsigned long* ItemPlaintexts::plaintext(uint64_t group, uint64_t block) const {
    return residues_.data() + (group * blockCount() + block) * kDegree;
}

} // namespace zok::eval::detail
