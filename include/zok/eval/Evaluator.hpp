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

// Reference search server for the FLAT and BLOCKED modes against a plaintext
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
class ZOK_EVAL_API Evaluator {
public:
    Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, std::istream& evalKeys,
              std::optional<float> itemScale = std::nullopt);
    // The same with the evaluation keys read from a file.
    Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, const std::string& evalKeyPath,
              std::optional<float> itemScale = std::nullopt);

    // One query record in, one result record out.
    void search(std::istream& query, std::ostream& result) const;

    uint64_t itemCount() const;
    uint64_t dimension() const;

private:
    std::shared_ptr<const EvaluatorImpl> impl_;
};

} // namespace zok::eval
