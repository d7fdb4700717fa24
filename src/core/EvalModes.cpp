/*
 * Keeps one constant row of traits per EvalMode, stored at the enum's own value so that a lookup
 * is a single index. A compile-time check refuses the build if any row is out of place.
 * findModeTraits returns null for values past the table, and both modeTraits overloads turn that
 * null into NotSupportedError. The Context overload also checks the handle and uses the message
 * its caller gives.
 */
#include "core/EvalModes.hpp"

#include "core/ContextImpl.hpp"
#include "base/RequireHandle.hpp"

#include <zok/Error.hpp>

#include <array>

namespace zok::detail {

namespace {

// Indexed by the enum's value.
constexpr std::array<ModeTraits, 5> kModes{{
    {EvalMode::BLOCKED, WindowKind::BLOCKED, false, false, true, BatchStrategy::ITEM_PACKED, true,
     Evaluation::EVAL_KEYS},
    {EvalMode::BLOCKED_SHARED_A, WindowKind::BLOCKED, true, false, false, BatchStrategy::ITEM_PACKED, true,
     Evaluation::NONE},
    {EvalMode::FLAT_SHARED_A, WindowKind::FLAT, true, false, false, BatchStrategy::NONE, false, Evaluation::NONE},
    {EvalMode::FLAT, WindowKind::FLAT, false, false, true, BatchStrategy::PER_VECTOR, true, Evaluation::EVAL_KEYS},
    {EvalMode::MM, WindowKind::FLAT, false, true, false, BatchStrategy::MATRIX, true, Evaluation::MATRIX},
}};

// Stops at the first row whose mode differs from its position, so reordering either the enum or
// the table fails at compile time.
constexpr bool rowsInEnumOrder() {
    for (size_t i = 0; i < kModes.size(); ++i)
        if (static_cast<size_t>(kModes[i].mode) != i) return false;
    return true;
}
static_assert(rowsInEnumOrder(), "the mode table is indexed by the enum's value");

} // namespace

const ModeTraits* findModeTraits(EvalMode mode) {
    const auto index = static_cast<size_t>(mode);
    // A value of 5 or more, such as a cast from a bad integer, gives null instead of a read past
    // the array.
    return index < kModes.size() ? &kModes[index] : nullptr;
}

const ModeTraits& modeTraits(EvalMode mode) {
    const ModeTraits* traits = findModeTraits(mode);
    if (!traits) throw NotSupportedError("Not supported eval mode!");
    return *traits;
}

const ModeTraits& modeTraits(const Context& context, const char* unknownModeMessage) {
    // requireHandle throws on an empty context before the mode is read.
    const ModeTraits* traits = findModeTraits(requireHandle(context, "Context").getEvalMode());
    if (!traits) throw NotSupportedError(unknownModeMessage);
    return *traits;
}

} // namespace zok::detail
