#pragma once

#include <zok/Enums.hpp>
#include <zok/eval/Database.hpp>
#include <zok/eval/Export.hpp>

#include <cstdint>
#include <iosfwd>
#include <memory>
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
class ZOK_EVAL_API Evaluator {
public:
    Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, std::istream& evalKeys);
    // The same with the evaluation keys read from a file.
    Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, const std::string& evalKeyPath);

    // One query record in, one result record out.
    void search(std::istream& query, std::ostream& result) const;

    uint64_t itemCount() const;
    uint64_t dimension() const;

private:
    std::shared_ptr<const EvaluatorImpl> impl_;
};

} // namespace zok::eval
