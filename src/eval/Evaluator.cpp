#include "eval/EvaluatorImpl.hpp"

#include "query/QueryImpl.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Error.hpp>
#include <zok/eval/Evaluator.hpp>

#include <fstream>

namespace zok::eval {

namespace {

std::shared_ptr<const EvaluatorImpl> fromKeyFile(ParameterPreset preset, EvalMode mode, const Database& database,
                                                 const std::string& path, std::optional<float> itemScale) {
    std::ifstream in(path, std::ios::binary);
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
    : impl_(std::make_shared<const EvaluatorImpl>(preset, mode, database, evalKeys, itemScale)) {}

Evaluator::Evaluator(ParameterPreset preset, EvalMode mode, const Database& database, const std::string& evalKeyPath,
                     std::optional<float> itemScale)
    : impl_(fromKeyFile(preset, mode, database, evalKeyPath, itemScale)) {}

void Evaluator::search(std::istream& query, std::ostream& result) const {
    const auto scores = impl_->search(zok::detail::utils::deserializeQueryFrom(query));
    zok::detail::utils::serializeResultTo(scores, result);
}

uint64_t Evaluator::itemCount() const { return impl_->items().itemCount(); }
uint64_t Evaluator::dimension() const { return impl_->items().layout().showDim(); }

} // namespace zok::eval
