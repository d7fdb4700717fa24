/*
 * Turns float vectors into plaintext blocks of residues. encode checks the input and resolves the
 * scale, then picks one of three routes. In matrix mode it encodes one flat window in coefficient
 * form. In blocked shared-a mode it goes to encodeSerialized. Otherwise it cuts the vector into
 * windows from windowLayout. Each window goes through innerEncode into encodeResidues, which
 * rounds to residues mod Q (and mod P when level is true) and can apply the NTT. The batch
 * overload appends every vector's blocks to one query in input order.
 */
#include "encrypt/BlockHeader.hpp"
#include "encrypt/EncryptMessages.hpp"
#include "encrypt/EncryptorCore.hpp"
#include "encrypt/ResidueEncoding.hpp"
#include "query/SerializedSingleQuery.hpp"

#include <zok/Error.hpp>

#include <bit>

namespace zok::detail {

// When ntt is true, q (and p) must span a whole window and hold zeros past count, because the
// transform below runs over kWindowSize entries.
void EncryptorCore::encodeResidues(const float* values, uint64_t count, double scale, bool ntt, uint64_t* q,
                                   uint64_t* p) const {
    roundToResidues(values, count, scale, barrettQ_, q);
    if (p) roundToResidues(values, count, scale, barrettP_, p);
    if (!ntt) return;
    // Entries from count on are 0, so the sparse transform equals the full one.
    const uint64_t sparse = std::bit_ceil(count);
    // sparse is count rounded up to a power of two (count 300 gives 512), so the transform only
    // treats that many leading entries as nonzero.
    context_->nttModQMini({q, kWindowSize}, sparse);
    if (p) context_->nttModPMini({p, kWindowSize}, sparse);
}

std::shared_ptr<SingleBlock<DataType::PLAIN>> EncryptorCore::innerEncode(span<const float> values, bool level,
                                                                         double scale,
                                                                         std::optional<const unsigned long> count,
                                                                         std::optional<bool> ntt) {
    // m defaults to a full window, so a caller that passes no count must supply at least
    // kWindowSize values; zero, more than a window, or more than values holds all throw.
    const uint64_t m = count.value_or(kWindowSize);
    if (m == 0 || m > kWindowSize || m > values.size())
        throw InvalidInputError("Cannot encode ", m, " values from a vector of ", values.size());
    // The P residues at getPolyData(0, 1) are requested only when level is true, which matches a
    // block built with level 1.
    auto block = std::make_shared<SingleBlock<DataType::PLAIN>>(level ? 1 : 0);
    encodeResidues(values.data(), m, scale, ntt.value_or(true), block->getPolyData(0, 0),
                   level ? block->getPolyData(0, 1) : nullptr);
    return block;
}

Query EncryptorCore::encode(span<const float> values, EncodeType type, bool level, std::optional<float> scale) {
    if (values.empty()) throw EncryptionError(messages::kEmptyVector);
    // This check comes before the scale and value checks, so a wrong type in matrix mode fails
    // even for otherwise valid input.
    if (mode_->matrix && type != EncodeType::QUERY)
        throw NotSupportedError("Only EncodeType::QUERY is supported for EvalMode::MM.");
    const EncodingScale s = resolveEncodingScale(*context_, scale);
    requireEncodable(values.data(), values.size(), s.value);

    if (mode_->matrix) {
        // One window read in natural order, left in coefficient form.
        const WindowLayout layout = WindowLayout::flat(values.size());
        // ntt is false here, so the block keeps coefficient order, and count is the layout rank
        // rather than a full window.
        auto block = innerEncode(values, level, s.value, layout.rank(), false);
        setBlockHeader(*block, layout.rank(), layout.showDim(), 1, s.bits, type);
        return Query{{block}};
    }
    if (mode_->sharedA && mode_->windows == WindowKind::BLOCKED) return encodeSerialized(values, type, s);

    const WindowLayout layout = windowLayout(values.size());
    Query query;
    query.blocks.reserve(layout.windowCount());
    FloatWindow window;
    for (uint64_t k = 0; k < layout.windowCount(); ++k) {
        layout.fill(values.data(), k, type, window);
        auto block =
            innerEncode(span<const float>(window.data(), kWindowSize), level, s.value, layout.occupied(), true);
        setBlockHeader(*block, layout.rank(), layout.showDim(), 1, s.bits, type);
        query.blocks.push_back(std::move(block));
    }
    return query;
}

// Only Q residues are produced on this path, with the NTT applied. Each window's residues are
// copied into a wide coefficient vector and wrapped as a serialized query block.
Query EncryptorCore::encodeSerialized(span<const float> values, EncodeType type, const EncodingScale& scale) const {
    const WindowLayout layout = WindowLayout::blocked(values.size());
    Query query;
    query.blocks.reserve(layout.windowCount());
    FloatWindow window;
    Poly residues;
    for (uint64_t k = 0; k < layout.windowCount(); ++k) {
        layout.fill(values.data(), k, type, window);
        // The buffer is reused across windows and encodeResidues writes only the first rank
        // entries. Zeroing it keeps the earlier window's values out of the sparse transform.
        residues.fill(0);
        encodeResidues(window.data(), layout.rank(), scale.value, true, residues.data(), nullptr);
        WideCoeffVector wide(residues.begin(), residues.end());
        query.blocks.push_back(std::make_shared<SerializedSingleQuery<DataType::PLAIN>>(wide));
    }
    return query;
}

Query EncryptorCore::encode(const std::vector<std::vector<float>>& values, EncodeType type, int level,
                            std::optional<float> scale) {
    Query all;
    for (const auto& vector : values) {
        // Any nonzero level selects both Q and P residues.
        const Query one = encode(span<const float>(vector), type, level != 0, scale);
        all.blocks.insert(all.blocks.end(), one.blocks.begin(), one.blocks.end());
    }
    return all;
}

} // namespace zok::detail
