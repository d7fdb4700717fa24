#pragma once

#include "core/ContextImpl.hpp"
#include "engine/Decryptor.hpp"
#include "keys/SecretKeyImpl.hpp"
#include "query/QueryImpl.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Decryptor.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zok::detail {

// Decrypts inner-product results and query blocks of the block and flat modes
// with the engine. Every input is checked against the output's limits before
// any value is decrypted or written. A given scale replaces the derived one
// (2^s, or 2^(2s) for scores, s the context's scale factor).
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

private:
    double resolveScale(bool isScore, std::optional<double> scale) const;

    deb::Decryptor engine_;
    Context context_;
};

std::shared_ptr<DecryptorImpl> makeDecryptor(const Context& context);

} // namespace zok::detail
