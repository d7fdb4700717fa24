#pragma once

#include "core/ContextImpl.hpp"
#include "decrypt/CoefficientDecoding.hpp"
#include "decrypt/RingDecryptor.hpp"
#include "engine/Context.hpp"
#include "keys/SecretKeyImpl.hpp"
#include "query/QueryImpl.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Decryptor.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zok::detail {

// Decrypts inner-product results and query blocks of the block and flat modes
// with the context's arithmetic (the matrix forms are MatrixModeDecryptor's, src/matrix).
// Every input is checked against the output's limits before any value
// is decrypted or written. A given scale replaces the derived one: 2^s, or 2^(2s)
// for scores, s the context's scale factor.
class DecryptorImpl {
public:
    explicit DecryptorImpl(const Context& context);

    // 4096 values per ring ciphertext of the result's ip matrix; scores in item order.
    std::vector<float> decrypt(SearchResult result, const SecretKey& key, bool isScore,
                               std::optional<double> scale) const;
    std::vector<float> decrypt(SearchResult result, const std::string& keyPath, bool isScore,
                               std::optional<double> scale) const;
    // The vector carried by the query's blocks, in 4096 values.
    std::vector<float> decrypt(Query query, const SecretKey& key, std::optional<double> scale) const;
    std::vector<float> decrypt(Query query, const std::string& keyPath, std::optional<double> scale) const;
    std::vector<float> decrypt(int, Query query, const SecretKey& key, std::optional<double> scale) const;
    // The vectors of an item-packed query (ITEM blocks sharing rank, dimension and item
    // count): items x dimension values, vector s at s * dimension.
    std::vector<float> decryptItems(Query query, const SecretKey& key, std::optional<double> scale) const;

    // DecryptionError unless the key is loaded.
    static const SecretKeyData& loadedKey(const SecretKey& key);
    // The given scale (InvalidInputError unless positive and finite) or the derived one.
    double resolveScale(bool isScore, std::optional<double> scale) const;
    const Context& context() const { return context_; }

private:
    // The scores of a compact result, item order, 4096 values per ciphertext (zeros past
    // its items), divided by divisor.
    std::vector<float> decryptCompact(const CompactScores& scores, const SecretKeyData& key, double divisor) const;
    // std::invalid_argument for a key of another preset.
    RingDecryptor ringDecryptor(const SecretKeyData& key, double scale, uint64_t ciphertexts) const;

    std::shared_ptr<deb::Context> engine_; // the preset's engine context, for the key's checks
    Context context_;
    CrtPair crt_;
};

std::shared_ptr<DecryptorImpl> makeDecryptor(const Context& context);

} // namespace zok::detail
