#pragma once

#include <zok/Enums.hpp>
#include <zok/eval/Database.hpp>
#include <zok/eval/Export.hpp>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace zok::eval {

class EvaluatorImpl;
class MatrixEvaluator;

// Reference search server for the FLAT, BLOCKED and MM modes against a plaintext
// database: reads an encrypted query record, scores it against every stored
// vector and writes the encrypted scores as a search-result record, which the
// client library decrypts (item i at its place in the score order).
//
// The database's dimension fixes the context (preset, dimension, mode), so the
// client must encrypt its queries for the same three. The evaluation keys are
// the client's evaluation-key stream (the ZOKKeys.bin format); the evaluator
// uses its mod-pack key. Results are over Q alone (level 0) whatever the
// query's level. Every input is checked: a query or key that does not belong
// to this context is refused with zok::InvalidInputError.
//
// Items are encoded at itemScale (at least 1; default 2^s, the context's
// scale), so scores carry the query's scale times itemScale. The default
// pairs with queries at the default scale and the decryptor's default score
// scale 2^(2s). The score error is dominated by the query's encryption noise
// divided by the query's scale: a client that needs finer scores encrypts
// its queries at a larger scale, has the items encoded at a smaller one and
// decrypts with their product (which must stay well below Q / 2).
//
// Threads: a search splits its work (groups of items, or the MM mode's items)
// across threads() threads, by default one per hardware thread, started by the
// search and joined before it returns; the result bytes are the same for any
// count. search() is const and may be called concurrently from several threads
// on one Evaluator (each call runs threads() threads of its own); setThreads()
// must not run concurrently with a search.
//
// @throws zok::InvalidInputError for a query, a key or encrypted items that do not
//         belong to the context, and an item scale out of range.
// @throws zok::NotSupportedError from the constructors with evaluation keys for a mode
//         other than FLAT and BLOCKED ("With evaluation keys the evaluator serves the FLAT
//         and BLOCKED modes only"), and from the one without for a mode other than MM
//         ("Only the MM mode is evaluated without evaluation keys").
// @throws zok::FileNotFoundError for an evaluation-key file that cannot be opened.
class ZOK_EVAL_API Evaluator {
public:
    Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, std::istream& evalKeys,
              std::optional<float> itemScale = std::nullopt);
    // The same with the evaluation keys read from a file.
    Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, const std::string& evalKeyPath,
              std::optional<float> itemScale = std::nullopt);

    // An encrypted database (FLAT or BLOCKED): encryptedItems is the client's
    // batch encryption of its vectors (dimension values each) as ITEM, written
    // with zok::Query::serializeVectorTo; the batches' items are numbered in
    // order and all batches share one level. The relinearisation key of the
    // evaluation keys turns each ciphertext product back into a ciphertext
    // under the secret key. Items at level 0 are scored on Q alone, and the
    // scores carry the query's scale times the items'. Items at level 1 need
    // level-1 queries: products are taken mod Q P and divided by P, so both
    // scales may be large (their product below Q P / 2) and the scores carry
    // their product over P (see scoreScale()); this keeps the encryption noise
    // of both sides far below the scores.
    Evaluator(ParameterPreset preset, EvalMode mode, uint64_t dimension, std::istream& encryptedItems,
              std::istream& evalKeys);

    // The MM mode, which needs no evaluation keys: a query record holds a
    // matrix of up to 4096 query vectors, and the result record one matrix of
    // a ring ciphertext per item, which the decryptor's matrix path turns into
    // itemCount() x 4096 scores (item r's score for query k at r * 4096 + k).
    // itemScale must be a power of two. Other modes are refused.
    Evaluator(ParameterPreset preset, EvalMode mode, const Database& database,
              std::optional<float> itemScale = std::nullopt);

    // One query record in, one result record out.
    void search(std::istream& query, std::ostream& result) const;

    // The largest error a compact answer adds to a score by default. On the demo's unit
    // vectors (queries 2^33, items 2^23) 1e-5 keeps recall@10 at 1.0 where 1e-4 and 1e-3
    // let near-ties of the top 10 swap (README, "Compact answers").
    static constexpr double kCompactScoreError = 1e-5;
    // The same search answered in the compact form (FLAT and BLOCKED against a plaintext
    // database): every ring ciphertext of the result switched from Q to a small prime and
    // bit-packed, with the low bits of b that lie under the noise dropped and only the
    // coefficients that carry items sent for b. The prime is sized from the scores' scale
    // (queryScale, the scale the client encrypts at, times the items') and maxScoreError,
    // the largest error the switch may add to a score on top of the full form's own error
    // (a query encrypted at a larger scale gets less). zok::Decryptor reads it like the
    // full form.
    // @throws zok::NotSupportedError in the MM mode, whose results keep the full form, and
    //         against an encrypted database, whose items' scale the evaluator does not know.
    // @throws zok::InvalidInputError for a scale or error that is not positive and finite,
    //         or an error too small for the largest compact modulus (50 bits).
    void searchCompact(std::istream& query, std::ostream& result, double queryScale,
                       double maxScoreError = kCompactScoreError) const;

    // The threads each search uses; 0 selects one per hardware thread (the
    // default), and counts above 256 use 256.
    void setThreads(unsigned count);
    unsigned threads() const;

    // The scale of decrypted scores for queries and items at these scales.
    double scoreScale(double queryScale, double itemScale) const;

    uint64_t itemCount() const;
    uint64_t dimension() const;

private:
    std::shared_ptr<const EvaluatorImpl> impl_;     // FLAT and BLOCKED
    std::shared_ptr<const MatrixEvaluator> matrix_; // MM
    unsigned threads_;
};

} // namespace zok::eval
