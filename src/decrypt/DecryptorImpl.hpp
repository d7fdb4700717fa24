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
// with the context's arithmetic, and the matrices of the matrix mode with
// Ralvo. Every input is checked against the output's limits before any value
// is decrypted or written. A given scale replaces the derived one (block paths: 2^s, or 2^(2s)
// for scores, s the context's scale factor; matrix paths: 2^scaleBits of the
// first matrix).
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

    // Matrix form: rows x m x 4096 values, row r of matrix i at (r * m + i) * 4096;
    // isScore has no effect.
    std::vector<float> decryptMatrix(SearchResult result, const SecretKey& key, bool isScore,
                                     std::optional<double> scale) const;
    std::vector<float> decryptMatrix(SearchResult result, const std::string& keyPath, bool isScore,
                                     std::optional<double> scale) const;
    // Matrix-mode query: 4096 x D values (D the context's dimension), coordinate i
    // of vector k at k * rows + i; an empty vector for a query without matrix.
    std::vector<float> decryptMatrix(Query query, const SecretKey& key, std::optional<double> scale) const;
    std::vector<float> decryptMatrix(Query query, const std::string& keyPath, std::optional<double> scale) const;

private:
    // DecryptionError unless the key is loaded.
    static const SecretKeyData& loadedKey(const SecretKey& key);
    double resolveScale(bool isScore, std::optional<double> scale) const;
    double matrixScale(uint64_t scaleBits, std::optional<double> scale) const;
    // std::invalid_argument for a key of another preset.
    RingDecryptor ringDecryptor(const SecretKeyData& key, double scale, uint64_t ciphertexts) const;

    std::shared_ptr<deb::Context> engine_; // the preset's engine context, for the key's checks
    Context context_;
    CrtPair crt_;
};

std::shared_ptr<DecryptorImpl> makeDecryptor(const Context& context);

} // namespace zok::detail
