#pragma once

#include "eval/ItemPlaintexts.hpp"
#include "eval/ScorePacker.hpp"

#include "core/ContextImpl.hpp"
#include "query/QueryImpl.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Enums.hpp>
#include <zok/eval/Database.hpp>

#include <istream>
#include <optional>
#include <vector>

namespace zok::eval {

using zok::detail::kDegree;

// The evaluator behind zok::eval::Evaluator; its steps are public for tests and benchmarks.
class EvaluatorImpl {
public:
    // itemScale: the items' encoding scale, the context's 2^s when absent.
    EvaluatorImpl(ParameterPreset preset, EvalMode mode, const Database& database, std::istream& evalKeys,
                  std::optional<float> itemScale = std::nullopt);

    // The query's blocks mod Q, transform form, after checking that they are an
    // encrypted QUERY of this context's layout with reduced residues.
    struct QueryCipher {
        std::vector<const unsigned long*> b, a; // one per block
    };
    QueryCipher checkedQuery(const zok::detail::Query& query) const;

    // Score ciphertext of one item group, mod Q in coefficient form: the sum
    // over blocks of query block times item plaintext.
    void groupScores(const QueryCipher& query, uint64_t group, unsigned long* b, unsigned long* a) const;

    // Every group's scores packed R to a ring ciphertext.
    zok::detail::SearchResult search(const zok::detail::Query& query) const;

    const zok::detail::Context& context() const { return context_; }
    const detail::ItemPlaintexts& items() const { return items_; }
    const zok::detail::VariadicKeyType& modPackKey() const { return modPackKey_; }

private:
    zok::detail::Context context_;
    zok::detail::VariadicKeyType modPackKey_;
    detail::ItemPlaintexts items_;
};

} // namespace zok::eval
