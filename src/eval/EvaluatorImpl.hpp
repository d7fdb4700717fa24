#pragma once

#include "eval/CipherBlocks.hpp"
#include "eval/EncryptedItems.hpp"
#include "eval/ItemPlaintexts.hpp"
#include "eval/PackerPool.hpp"
#include "eval/QueryMultipliers.hpp"
#include "eval/Relinearizer.hpp"

#include "core/ContextImpl.hpp"
#include "query/QueryImpl.hpp"
#include "query/SearchResultImpl.hpp"
#include "query/FixedKeyType.hpp"

#include <zok/Enums.hpp>
#include <zok/eval/Database.hpp>

#include <istream>
#include <optional>
#include <vector>

namespace zok::eval {

using zok::detail::kDegree;

// The evaluator behind zok::eval::Evaluator for FLAT and BLOCKED, against a
// plaintext or an encrypted database; its steps are public for tests and benchmarks.
class EvaluatorImpl {
public:
    // Plaintext database; itemScale: the items' encoding scale, the context's 2^s when absent.
    EvaluatorImpl(ParameterPreset preset, EvalMode mode, const Database& database, std::istream& evalKeys,
                  std::optional<float> itemScale = std::nullopt);
    // Encrypted database: the client's batch encryptions (ITEM) of vectors of this dimension, in order.
    EvaluatorImpl(ParameterPreset preset, EvalMode mode, uint64_t dimension,
                  const std::vector<zok::detail::Query>& itemBatches, std::istream& evalKeys);

    // The query's blocks mod Q (and P), transform form, as multipliers, after
    // checking that they are an encrypted QUERY of this context's layout with
    // reduced residues (and at level 1 when the evaluator rescales).
    using QueryCipher = detail::QueryMultipliers;
    QueryCipher checkedQuery(const zok::detail::Query& query) const;

    // Score ciphertext of one item group, mod Q in transform form: the sum
    // over blocks of query block times item plaintext, or, for encrypted items,
    // of the ciphertext products, relinearised with the relinearisation key.
    void groupScores(const QueryCipher& query, uint64_t group, unsigned long* b, unsigned long* a) const;

    // Encrypted items at level 1: products are taken mod Q P and divided by P.
    bool rescales() const;
    // The scale of the scores for queries and items at these scales.
    double scoreScale(double queryScale, double itemScale) const;

    // Every group's scores packed R to a ring ciphertext, on `threads` threads
    // (the same bytes for any count). Safe to call concurrently.
    zok::detail::SearchResult search(const zok::detail::Query& query, unsigned threads = 1) const;
    // The same result in the compact form, sized for scores at queryScale times the items'
    // scale so that the switch adds at most maxScoreError to any score. Plaintext
    // databases only: the scale of encrypted items is not known here.
    zok::detail::SearchResult searchCompact(const zok::detail::Query& query, double queryScale, double maxScoreError,
                                            unsigned threads = 1) const;

    const zok::detail::Context& context() const { return context_; }
    const zok::detail::WindowLayout& layout() const;
    uint64_t itemCount() const;
    uint64_t groupCount() const;
    const zok::detail::VariadicKeyType& modPackKey() const { return modPackKey_; }

private:
    void plainScores(const QueryCipher& query, uint64_t group, unsigned long* b, unsigned long* a) const;
    void encryptedScores(const QueryCipher& query, uint64_t group, unsigned long* b, unsigned long* a) const;
    void requireResultSize() const;

    zok::detail::Context context_;
    zok::detail::VariadicKeyType modPackKey_;
    std::optional<detail::ItemPlaintexts> plain_;
    std::optional<detail::EncryptedItems> encrypted_;
    std::optional<detail::Relinearizer> relin_; // with encrypted items
    double itemScale_ = 1.0;                    // the plaintext items' encoding scale
    detail::PackerPool packers_{*context_, modPackKey_};
};

} // namespace zok::eval
