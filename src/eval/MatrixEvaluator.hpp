#pragma once

#include "core/ContextImpl.hpp"
#include "query/CoeffVector.hpp"
#include "query/QueryImpl.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Enums.hpp>
#include <zok/eval/Database.hpp>

#include <cstdint>
#include <optional>

namespace zok::eval {

using zok::detail::kDegree;

// Matrix-mode (MM) search against a plaintext database. A query matrix has one
// row per coordinate w: a ring ciphertext whose coefficient k encrypts
// coordinate w of query vector k, for up to 4096 vectors. Result row r is the
// ring ciphertext sum_w item_r[w] * row_w (residues mod Q, whatever the form
// they are stored in, since scalars act residue by residue): its coefficient k
// encrypts the inner product of item r with query vector k at the query's
// scale times the items' scale. The result is one matrix of n rows (n items)
// and 4096 columns at level 0, which the decryptor's matrix path reads as
// n x 4096 scores, item r's score for query k at r * 4096 + k.
class MatrixEvaluator {
public:
    // itemScale: a power of two (the result records it as an exponent), the context's 2^s when absent.
    MatrixEvaluator(ParameterPreset preset, const Database& database, std::optional<float> itemScale);

    // Checks that the query is a matrix of this context (rows = dimension,
    // 4096 columns, level 0 or 1 over Q (and P), reduced residues). The items
    // are split across `threads` threads (the same bytes for any count). Safe to
    // call concurrently.
    zok::detail::SearchResult search(const zok::detail::Query& query, unsigned threads = 1) const;

    const zok::detail::Context& context() const { return context_; }
    uint64_t itemCount() const { return count_; }
    uint64_t dimension() const { return dimension_; }

private:
    zok::detail::Context context_;
    uint64_t count_;
    uint64_t dimension_;
    uint64_t itemBits_;
    zok::detail::CoeffVector items_; // count x dimension residues mod Q of the scaled items
};

} // namespace zok::eval
