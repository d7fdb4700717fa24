/*
 * Picks the Impl instantiation matching a context's evaluation mode at run time, so callers
 * receive mode-specific code behind one Base pointer. Each case passes the context first and then
 * forwards the remaining arguments to Impl's constructor.
 */
#pragma once

#include "core/ContextImpl.hpp"

#include <zok/Error.hpp>

#include <memory>
#include <utility>

namespace zok::detail {

// Builds Impl<mode> for the context's evaluation mode, once, as the shared Base;
// a mode above 4 throws NotSupportedError(invalidModeMessage).
template <template <EvalMode> class Impl, typename Base, typename... Args>
std::shared_ptr<Base> makeForMode(const Context& context, const char* invalidModeMessage, Args&&... args) {
    // Checked first so that getEvalMode is never called through an empty context handle.
    if (!context) throw InvalidInputError("Context handle is empty");
    switch (context->getEvalMode()) {
    case EvalMode::BLOCKED:
        return std::make_shared<Impl<EvalMode::BLOCKED>>(context, std::forward<Args>(args)...);
    case EvalMode::BLOCKED_SHARED_A:
        return std::make_shared<Impl<EvalMode::BLOCKED_SHARED_A>>(context, std::forward<Args>(args)...);
    case EvalMode::FLAT_SHARED_A:
        return std::make_shared<Impl<EvalMode::FLAT_SHARED_A>>(context, std::forward<Args>(args)...);
    case EvalMode::FLAT:
        return std::make_shared<Impl<EvalMode::FLAT>>(context, std::forward<Args>(args)...);
    case EvalMode::MM:
        return std::make_shared<Impl<EvalMode::MM>>(context, std::forward<Args>(args)...);
    }
    // Reached only for an EvalMode value outside the five cases listed.
    throw NotSupportedError(invalidModeMessage);
}

} // namespace zok::detail
