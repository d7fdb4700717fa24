/*
 * Encrypts one vector under several secret keys that share a single uniform polynomial. After
 * checking the mode, each key's load state and preset, the vector and the scale, it cuts the
 * vector into windows. For each window it encodes m into b and samples one a. For every key it
 * adds a fresh Gaussian error to b and accumulates a times that key's secret into a running
 * product, then subtracts the whole product from b. When level is true, the P residues follow the
 * same steps as Q.
 */
#include "encrypt/BlockHeader.hpp"
#include "encrypt/EncryptMessages.hpp"
#include "encrypt/EncryptorCore.hpp"

#include "core/Utils.hpp"
#include "bridge/DebUtils.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

// Each window becomes one ciphertext (b, a) with a uniform and
//   b = round(scale * m) + sum_t (e_t - a * s_t),
// an encryption of m under the joint secret s_1 + ... + s_k: every key holder
// contributes one noisy product with the shared a.
Query EncryptorCore::encrypt(span<const float> values, const std::vector<std::shared_ptr<SecretKeyData>>& keys,
                             EncodeType type, bool level, std::optional<float> scale) {
    // Only shared-a modes can use this; the check precedes all key and input validation.
    if (!mode_->sharedA) throw InvalidAccessError("Inappropriate API usage");
    if (keys.empty()) throw InvalidInputError("Encryption under several secret keys needs at least one key");
    const deb_preset_t preset = utils::getDebPreset(context_);
    for (const auto& key : keys) {
        if (!key || !key->loaded) throw KeyNotLoadedError("Secret key is not loaded for encryption");
        // Every key must match the context's preset; one mismatched key rejects the whole call.
        if (utils::getDebPreset(key->preset) != preset)
            throw InvalidInputError("Secret key of preset ", utils::assignParameterString(key->preset),
                                    " does not belong to this context");
    }
    if (values.empty()) throw EncryptionError(messages::kEmptyVector);
    const EncodingScale s = resolveEncodingScale(*context_, scale);
    requireEncodable(values.data(), values.size(), s.value);

    const WindowLayout layout = windowLayout(values.size());
    Query query;
    query.blocks.reserve(layout.windowCount());
    FloatWindow window;
    Poly errorQ, errorP, productsQ, productsP;
    for (uint64_t k = 0; k < layout.windowCount(); ++k) {
        layout.fill(values.data(), k, type, window);
        auto block = std::make_shared<SingleBlock<DataType::CIPHER>>(level ? 1 : 0);
        const span<unsigned long> aQ{block->getPolyData(1, 0), kWindowSize};
        const span<unsigned long> bQ{block->getPolyData(0, 0), kWindowSize};
        // When level is false the P spans stay empty and are never touched below.
        const span<unsigned long> aP =
            level ? span<unsigned long>{block->getPolyData(1, 1), kWindowSize} : span<unsigned long>{};
        const span<unsigned long> bP =
            level ? span<unsigned long>{block->getPolyData(0, 1), kWindowSize} : span<unsigned long>{};

        // b starts as the encoded message in NTT form, so the errors and products added below must
        // be in the same domain.
        encodeResidues(window.data(), layout.occupied(), s.value, true, bQ.data(), level ? bP.data() : nullptr);
        sampler_.sampleUniformModQ(aQ);
        if (level) sampler_.sampleUniformModP(aP);

        // The products are zeroed for each window because madMod accumulates into them across the
        // key loop.
        productsQ.fill(0);
        productsP.fill(0);
        for (const auto& key : keys) {
            const span<const unsigned long> sQ{key->qArray.data(), kWindowSize};
            const span<const unsigned long> sP{key->pArray.data(), kWindowSize};
            // Each key gets its own error; errorP is sampled only when level is true.
            sampler_.sampleGaussian(errorQ, level ? std::optional<span<unsigned long>>(errorP) : std::nullopt);
            // The error is transformed before it is added, so that it matches b's NTT form.
            context_->nttModQ(errorQ);
            context_->addModQ(bQ, errorQ, bQ);
            context_->madModQ(aQ, sQ, productsQ);
            if (level) {
                context_->nttModP(errorP);
                context_->addModP(bP, errorP, bP);
                context_->madModP(aP, sP, productsP);
            }
        }
        // b <- b - sum_t a * s_t; negation maps 0 to q, which the addition reduces.
        context_->negateModQ(productsQ);
        context_->addModQ(bQ, productsQ, bQ);
        if (level) {
            context_->negateModP(productsP);
            context_->addModP(bP, productsP, bP);
        }
        // The header records 0 scale bits, as the other encrypt paths do.
        setBlockHeader(*block, layout.rank(), layout.showDim(), 1, 0, type);
        query.blocks.push_back(std::move(block));
    }
    return query;
}

} // namespace zok::detail
