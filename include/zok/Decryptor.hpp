#pragma once

#include <zok/Context.hpp>
#include <zok/Export.hpp>
#include <zok/Message.hpp>
#include <zok/Query.hpp>
#include <zok/SearchResult.hpp>
#include <zok/SecretKey.hpp>

#include <memory>
#include <optional>
#include <string>

namespace zok {

namespace detail {
class DecryptorImpl;
using Decryptor = std::shared_ptr<DecryptorImpl>;
} // namespace detail

// Decrypts search results and queries with a secret key. Without a scale the
// decoded values are divided by 2^getScaleFactor(), and scores (products of two
// encoded values) by its square; a given scale must be positive and finite.
// Copies share the decryptor.
// Every member may throw:
// @throws InvalidInputError for an empty handle ("Decryptor handle is empty") or a scale
//         that is not positive and finite.
// @throws NotSupportedError "Handle is null" for an empty result, std::runtime_error
//         "Query::block: empty Query implementation" for an empty query.
// @throws DecryptionError "Secret key is not loaded to DecryptorImpl!" for an empty key or
//         one that is not loaded, and for a result without ciphertexts or of a shape the
//         context cannot hold.
// @throws InvalidAccessError for a query holding plaintext blocks.
// The key-path forms also throw as makeSecKey(path).
class ZOK_API Decryptor {
public:
    explicit Decryptor(std::shared_ptr<detail::Decryptor> impl);

    // 4096 values per ring ciphertext of the result. Scores (isScore) come out in
    // item order: item i sits at coefficient (i mod S) * R + i / S, with R the pad
    // rank and S = 4096 / R; otherwise in coefficient order. A matrix-form result
    // (matrix mode) gives rows x m x 4096 values, row r of matrix i starting at
    // (r * m + i) * 4096, divided by 2^(the matrices' scale bits).
    Message decrypt(const SearchResult& result, const SecretKey& key, bool isScore, std::optional<double> scale) const;
    Message decrypt(const SearchResult& result, const std::string& keyPath, bool isScore,
                    std::optional<double> scale) const;
    // Scores at the default scale.
    Message decrypt(const SearchResult& result, const SecretKey& key) const;
    // The vector held by a query's blocks, in 4096 values (zeros past its end).
    // A matrix-mode query of vectors of dimension d gives 4096 x D values (D the
    // context's dimension): coordinate i of vector k at k * d + i, then zeros.
    Message decrypt(const Query& query, const SecretKey& key, std::optional<double> scale) const;
    Message decrypt(const Query& query, const std::string& keyPath, std::optional<double> scale) const;
    // The block path of decrypt(query, key, scale), even for a matrix-mode query
    // (which has no blocks and gives 4096 zeros); the integer has no effect.
    Message decrypt(int, const Query& query, const SecretKey& key, std::optional<double> scale) const;
    // The stored vectors of an item-packed query (a batch encrypted as EncodeType::ITEM):
    // getInnerItemCount() x D values, D the dimension its blocks record, coordinate i of
    // vector s at s * D + i. Also throws DecryptionError for a block of a query encoding
    // and for blocks that do not share one item layout.
    Message decryptItems(const Query& query, const SecretKey& key, std::optional<double> scale) const;

private:
    std::shared_ptr<detail::Decryptor> impl_;
    friend std::shared_ptr<detail::Decryptor>& getImpl(Decryptor&);
    friend const std::shared_ptr<detail::Decryptor>& getImpl(const Decryptor&);
};

// @throws InvalidInputError "Context handle is empty" for an empty context.
ZOK_API Decryptor makeDecryptor(const Context& context);

} // namespace zok
