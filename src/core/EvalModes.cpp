#include "core/EvalModes.hpp"

#include "core/ContextImpl.hpp"

#include <zok/Error.hpp>

#include <array>

namespace zok::detail {

namespace {

// Indexed by the enum's value.
constexpr std::array<ModeTraits, 5> kModes{{
    {EvalMode::BLOCKED, WindowKind::BLOCKED, false, false, true, BatchStrategy::ITEM_PACKED},
    {EvalMode::BLOCKED_SHARED_A, WindowKind::BLOCKED, true, false, false, BatchStrategy::ITEM_PACKED},
    {EvalMode::FLAT_SHARED_A, WindowKind::FLAT, true, false, false, BatchStrategy::NONE},
    {EvalMode::FLAT, WindowKind::FLAT, false, false, true, BatchStrategy::PER_VECTOR},
    {EvalMode::MM, WindowKind::FLAT, false, true, false, BatchStrategy::MATRIX},
}};

const ModeTraits* find(EvalMode mode) {
    const auto index = static_cast<size_t>(mode);
    return index < kModes.size() ? &kModes[index] : nullptr;
}

} // namespace

const ModeTraits& modeTraits(EvalMode mode) {
    const ModeTraits* traits = find(mode);
    if (!traits) throw NotSupportedError("Not supported eval mode!");
    return *traits;
}

const ModeTraits& modeTraits(const Context& context, const char* unknownModeMessage) {
    if (!context) throw InvalidInputError("Context handle is empty");
    const ModeTraits* traits = find(context->getEvalMode());
    if (!traits) throw NotSupportedError(unknownModeMessage);
    return *traits;
}

} // namespace zok::detail
