/*
 * Encrypts float vectors into ciphertext blocks. The public encrypt overloads check the mode and
 * the key, then encryptLayout splits one vector into windows. Each window goes through
 * innerEncrypt, which copies it into the member buffer message_ and has the engine encrypt it
 * under a given secret key or under the loaded encryption key. Batches are either encrypted one
 * vector at a time or, in item-packed mode, several vectors are packed side by side into each
 * window in groups sized by itemGroupSizes. Block headers here record 0 scale bits.
 */
#include "encrypt/BlockHeader.hpp"
#include "encrypt/EncryptMessages.hpp"
#include "encrypt/EncryptorCore.hpp"
#include "encrypt/ItemPacking.hpp"

#include "bridge/DebUtils.hpp"

#include <zok/Error.hpp>

#include <algorithm>

namespace zok::detail {

namespace {

constexpr char kNotInThisMode[] = "Encryption is not supported in the current EvalMode shared-a or MM";

// Throws both for an empty key handle and for a key whose data has not been loaded.
void requireSecretKey(const SecretKey& key) {
    if (!key || !key->loaded) throw KeyNotLoadedError("Secret key is not loaded for encryption");
}

// Window j of a packed group: entries j*width .. of the vector in slot s at
// positions s*width .. (shorter vectors contribute zeros).
void fillPackedWindow(const std::vector<std::vector<float>>& vectors, size_t first, uint64_t groupSize, uint64_t j,
                      uint64_t width, FloatWindow& window) {
    // The window is zeroed first so that unused slots and the tails of shorter vectors read as
    // zero. With width 128, j 1 and a 200-value vector, begin is 128 and 72 values are copied to
    // s*128 onward.
    window.fill(0.0f);
    const uint64_t begin = j * width;
    for (uint64_t s = 0; s < groupSize; ++s) {
        const std::vector<float>& v = vectors[first + s];
        if (begin >= v.size()) continue;
        const uint64_t count = std::min<uint64_t>(width, v.size() - begin);
        std::copy_n(v.begin() + begin, count, window.begin() + s * width);
    }
}

} // namespace

// message_ is a member, so every call on one encryptor writes the same buffer. Values beyond one
// window are not copied.
std::shared_ptr<SingleBlock<DataType::CIPHER>> EncryptorCore::innerEncrypt(span<const float> values, bool level,
                                                                           double scale,
                                                                           std::optional<const SecretKey> key,
                                                                           std::optional<bool> ntt) {
    // Only a supplied key is checked here; without one the engine uses debEncKey_, which callers
    // check beforehand with requireEncKey.
    if (key) requireSecretKey(*key);
    auto block = std::make_shared<SingleBlock<DataType::CIPHER>>(level ? 1 : 0);
    deb::deb_cipher cipher = utils::convertPointerToDebCipher(
        context_, block->getPolyData(1, 0), block->getPolyData(0, 0), level ? block->getPolyData(1, 1) : nullptr,
        level ? block->getPolyData(0, 1) : nullptr);

    const uint64_t n = std::min<uint64_t>(values.size(), kWindowSize);
    std::copy_n(values.data(), n, message_.begin());
    // Padding with zeros stops values from an earlier, longer call from staying in message_.
    std::fill(message_.begin() + n, message_.end(), 0.0);

    const deb::EncryptOptions options{scale, level ? 1 : 0, ntt.value_or(true)};
    if (key)
        engine_.encrypt(&message_, (*key)->debKey, cipher, options);
    else
        engine_.encrypt(&message_, debEncKey_, cipher, options);
    return block;
}

Query EncryptorCore::encrypt(span<const float> values, EncodeType type, bool level, std::optional<float> scale) {
    // Both single-vector overloads refuse modes without encryptsSingleVectors before checking any
    // key.
    if (!mode_->encryptsSingleVectors) throw NotSupportedError(kNotInThisMode);
    requireEncKey();
    return encryptLayout(values, type, level, scale, std::nullopt);
}

Query EncryptorCore::encrypt(span<const float> values, const SecretKey& key, EncodeType type, bool level,
                             std::optional<float> scale) {
    if (!mode_->encryptsSingleVectors) throw NotSupportedError(kNotInThisMode);
    requireSecretKey(key);
    return encryptLayout(values, type, level, scale, key);
}

// key is nullopt for the encryption-key path and set for the secret-key path; the order of checks
// is empty input, then scale, then encodable values.
Query EncryptorCore::encryptLayout(span<const float> values, EncodeType type, bool level, std::optional<float> scale,
                                   std::optional<const SecretKey> key) {
    if (values.empty()) throw EncryptionError(messages::kEmptyVector);
    const EncodingScale s = resolveEncodingScale(*context_, scale);
    requireEncodable(values.data(), values.size(), s.value);
    const WindowLayout layout = windowLayout(values.size());
    Query query;
    query.blocks.reserve(layout.windowCount());
    FloatWindow window;
    for (uint64_t k = 0; k < layout.windowCount(); ++k) {
        layout.fill(values.data(), k, type, window);
        auto block = innerEncrypt(span<const float>(window.data(), kWindowSize), level, s.value, key, true);
        setBlockHeader(*block, layout.rank(), layout.showDim(), 1, 0, type);
        query.blocks.push_back(std::move(block));
    }
    return query;
}

std::vector<Query> EncryptorCore::encrypt(const std::vector<std::vector<float>>& values, EncodeType type, bool level,
                                          std::optional<float> scale) {
    // Each strategy checks the encryption key before it checks for an empty batch.
    switch (mode_->batch) {
    case BatchStrategy::ITEM_PACKED: return encryptItemPacked(values, type, level, scale);
    case BatchStrategy::PER_VECTOR: {
        requireEncKey();
        if (values.empty()) throw EncryptionError(messages::kEmptyBatch);
        std::vector<Query> queries;
        queries.reserve(values.size());
        for (const auto& vector : values) queries.push_back(encrypt(span<const float>(vector), type, level, scale));
        return queries;
    }
    // The key and empty-batch checks run first, so those errors take priority over the
    // unsupported-mode error.
    default:
        requireEncKey();
        if (values.empty()) throw EncryptionError(messages::kEmptyBatch);
        throw NotSupportedError("Batch encryption is not supported for this evaluation mode");
    }
}

std::vector<Query> EncryptorCore::encryptItemPacked(const std::vector<std::vector<float>>& values, EncodeType type,
                                                    bool level, std::optional<float> scale) {
    requireEncKey();
    if (values.empty()) throw EncryptionError(messages::kEmptyBatch);
    // Only ITEM encoding can be packed; other types throw after the key and empty-batch checks.
    if (type != EncodeType::ITEM) throw NotSupportedError("EncodeType::QUERY is not supported for batch encryption");
    // The first vector fixes the dimension. Later vectors may be shorter and are padded with
    // zeros, but they may not be longer.
    const uint64_t dim = values.front().size();
    if (dim == 0) throw EncryptionError(messages::kEmptyVector);
    const EncodingScale s = resolveEncodingScale(*context_, scale);
    for (size_t i = 0; i < values.size(); ++i) {
        // Entries past the first vector's length would have no block to go to.
        if (values[i].size() > dim)
            throw InvalidInputError("Vector ", i, " has ", values[i].size(), " values, more than the ", dim,
                                    " of the first vector");
        requireEncodable(values[i].data(), values[i].size(), s.value);
    }

    const WindowLayout layout = WindowLayout::blocked(dim);
    const uint64_t width = layout.rank();
    // A window holds kWindowSize / width vectors. If that is 16, a batch of 37 vectors gives
    // groups of 16, 16, 1, 2 and 2.
    const std::vector<uint64_t> groups = itemGroupSizes(values.size(), kWindowSize / width);
    std::vector<Query> queries;
    queries.reserve(groups.size());
    FloatWindow window;
    size_t first = 0;
    // Each group becomes one query with one block per layout window; first advances so the next
    // group starts at the following vector.
    for (const uint64_t groupSize : groups) {
        Query query;
        query.blocks.reserve(layout.windowCount());
        for (uint64_t j = 0; j < layout.windowCount(); ++j) {
            fillPackedWindow(values, first, groupSize, j, width, window);
            auto block =
                innerEncrypt(span<const float>(window.data(), kWindowSize), level, s.value, std::nullopt, true);
            // The header records the packing width, the first vector's dimension and how many
            // vectors share the block.
            setBlockHeader(*block, width, dim, groupSize, 0, type);
            query.blocks.push_back(std::move(block));
        }
        queries.push_back(std::move(query));
        first += groupSize;
    }
    return queries;
}

} // namespace zok::detail
