/*
 * Public evaluator that forwards to one of two back ends. MatrixEvaluator handles the MM mode
 * without evaluation keys. EvaluatorImpl handles FLAT and BLOCKED, built from a plaintext database
 * or from the client's encrypted item batches, together with evaluation keys. Each constructor
 * sets exactly one of matrix_ and impl_, and every query method dispatches on matrix_. Queries and
 * results travel as serialized streams, and the thread count held here is passed to each search.
 */
#include "core/EvalModes.hpp"
#include "eval/EvaluatorImpl.hpp"
#include "eval/MatrixEvaluator.hpp"
#include "eval/WorkerThreads.hpp"

#include "query/QueryImpl.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Error.hpp>
#include <zok/Query.hpp>
#include <zok/eval/Evaluator.hpp>

#include <fstream>

namespace zok::eval {

namespace {

std::shared_ptr<const EvaluatorImpl> fromKeyFile(ParameterPreset preset, EvalMode mode, const Database& database,
                                                 const std::string& path, std::optional<float> itemScale) {
    std::ifstream in(path, std::ios::binary);
    // Refuses the path before any key is parsed if the file cannot be opened.
    if (!in) throw FileNotFoundError("Failed to load evaluation key");
    auto impl = std::make_shared<const EvaluatorImpl>(preset, mode, database, in, itemScale);
    // A key file of another pad rank is longer or shorter than this context's keys.
    if (in.peek() != std::ifstream::traits_type::eof())
        throw InvalidInputError("Evaluation key file ", path, " is longer than the keys of this context");
    return impl;
}

} // namespace

Evaluator::Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, std::istream& evalKeys,
                     std::optional<float> itemScale)
    : impl_(std::make_shared<const EvaluatorImpl>(preset, mode, database, evalKeys, itemScale)),
      threads_(detail::resolveThreads(0)) {}

Evaluator::Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, const std::string& evalKeyPath,
                     std::optional<float> itemScale)
    : impl_(fromKeyFile(preset, mode, database, evalKeyPath, itemScale)), threads_(detail::resolveThreads(0)) {}

Evaluator::Evaluator(ParameterPreset preset, EvalMode mode, uint64_t dimension, std::istream& encryptedItems,
                     std::istream& evalKeys)
    : threads_(detail::resolveThreads(0)) {
    std::vector<zok::detail::Query> batches;
    // Each deserialized batch is copied out of its public Query into the internal form that
    // EvaluatorImpl takes.
    for (const Query& batch : Query::deserializeVectorFrom(encryptedItems)) batches.push_back(*getImpl(batch));
    impl_ = std::make_shared<const EvaluatorImpl>(preset, mode, dimension, batches, evalKeys);
}

Evaluator::Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, std::optional<float> itemScale)
    : threads_(detail::resolveThreads(0)) {
    const auto* traits = zok::detail::findModeTraits(mode);
    // Refuses unknown modes as well as any mode whose evaluation is not MATRIX.
    if (!traits || traits->evaluation != zok::detail::Evaluation::MATRIX)
        throw NotSupportedError("Only the MM mode is evaluated without evaluation keys");
    matrix_ = std::make_shared<const MatrixEvaluator>(preset, database, itemScale);
}

void Evaluator::search(std::istream& query, std::ostream& result) const {
    const auto received = zok::detail::utils::deserializeQueryFrom(query);
    // matrix_ is set only by the keyless constructor, so its presence selects the MM back end.
    const auto scores = matrix_ ? matrix_->search(received, threads_) : impl_->search(received, threads_);
    zok::detail::utils::serializeResultTo(scores, result);
}

void Evaluator::searchCompact(std::istream& query, std::ostream& result, double queryScale,
                              double maxScoreError) const {
    // The MM back end has no compact form, so this is refused before the query is read.
    if (matrix_) throw NotSupportedError("Compact answers are made in the FLAT and BLOCKED modes only");
    const auto received = zok::detail::utils::deserializeQueryFrom(query);
    zok::detail::utils::serializeResultTo(impl_->searchCompact(received, queryScale, maxScoreError, threads_), result);
}

// The stored count is the resolved one, so threads() may differ from the value passed here.
void Evaluator::setThreads(unsigned count) { threads_ = detail::resolveThreads(count); }
unsigned Evaluator::threads() const { return threads_; }

double Evaluator::scoreScale(double queryScale, double itemScale) const {
    // The MM back end scores at the plain product of the two scales; EvaluatorImpl may divide that
    // product by P.
    return matrix_ ? queryScale * itemScale : impl_->scoreScale(queryScale, itemScale);
}

uint64_t Evaluator::itemCount() const { return matrix_ ? matrix_->itemCount() : impl_->itemCount(); }
// FLAT and BLOCKED report the show dimension of their window layout.
uint64_t Evaluator::dimension() const { return matrix_ ? matrix_->dimension() : impl_->layout().showDim(); }

} // namespace zok::eval
