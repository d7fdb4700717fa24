#include "encrypt/BlockHeader.hpp"
#include "encrypt/EncryptMessages.hpp"
#include "encrypt/EncryptorCore.hpp"

#include "base/SecureWipe.hpp"
#include "bridge/DebUtils.hpp"
#include "core/Utils.hpp"
#include "query/SeededUniform.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

namespace {

// The error and a s of one ciphertext: with b they give s away, so they are wiped.
struct WipedPolys {
    Poly error{};
    Poly product{};
    ~WipedPolys() {
        secureWipe(error);
        secureWipe(product);
    }
};

} // namespace

// Each window becomes b = round(scale * m) + e - a s mod Q with a = expandUniform(seed, Q):
// a symmetric encryption whose a travels as its 32-byte seed. The seed needs no secrecy;
// it comes from the encryptor's stream like every other draw.
Query EncryptorCore::encryptSeeded(span<const float> values, const SecretKey& key, std::optional<float> scale) {
    if (!mode_->encryptsSingleVectors) throw NotSupportedError("Seeded encryption is offered in FLAT and BLOCKED only");
    if (!key || !key->loaded) throw KeyNotLoadedError("Secret key is not loaded for encryption");
    if (utils::getDebPreset(key->preset) != utils::getDebPreset(context_))
        throw InvalidInputError("Secret key of preset ", utils::assignParameterString(key->preset),
                                " does not belong to this context");
    if (values.empty()) throw EncryptionError(messages::kEmptyVector);
    const EncodingScale s = resolveEncodingScale(*context_, scale);
    requireEncodable(values.data(), values.size(), s.value);

    const uint64_t q = context_->getParam()->getPrimeQ();
    const WindowLayout layout = windowLayout(values.size());
    Query query;
    query.seedModulus = q;
    query.blocks.reserve(layout.windowCount());
    FloatWindow window;
    WipedPolys secret;
    for (uint64_t k = 0; k < layout.windowCount(); ++k) {
        layout.fill(values.data(), k, EncodeType::QUERY, window);
        auto block = std::make_shared<SingleBlock<DataType::CIPHER>>(0);
        const span<unsigned long> aQ{block->getPolyData(1, 0), kWindowSize};
        const span<unsigned long> bQ{block->getPolyData(0, 0), kWindowSize};
        UniformSeed seed;
        for (size_t w = 0; w < seed.size(); w += 8) {
            const unsigned long bits = sampler_.getRandomBits(64);
            for (size_t i = 0; i < 8; ++i) seed[w + i] = static_cast<unsigned char>(bits >> (8 * i));
        }
        expandUniform(seed, q, aQ.data());

        encodeResidues(window.data(), layout.occupied(), s.value, true, bQ.data(), nullptr);
        sampler_.sampleGaussian(secret.error, std::nullopt);
        context_->nttModQ(secret.error);
        context_->addModQ(bQ, secret.error, bQ);
        secret.product.fill(0);
        context_->madModQ(aQ, span<const unsigned long>{key->qArray.data(), kWindowSize}, secret.product);
        // b <- b - a s; negation maps 0 to q, which the addition reduces.
        context_->negateModQ(secret.product);
        context_->addModQ(bQ, secret.product, bQ);
        setBlockHeader(*block, layout.rank(), layout.showDim(), 1, 0, EncodeType::QUERY);
        query.blocks.push_back(std::move(block));
        query.seeds.push_back(seed);
    }
    return query;
}

} // namespace zok::detail
