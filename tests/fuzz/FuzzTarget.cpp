/*
 * Collects the targets that registrations append into a lazily made list, and builds the process's
 * single fuzzing context on first call.
 */
#include "FuzzTarget.hpp"

namespace zok::fuzz {

namespace {
// A function-local static exists before any other file's registration appends to it.
std::vector<Target>& registry() {
    static std::vector<Target> all;
    return all;
}
} // namespace

bool registerTarget(const Target& target) {
    registry().push_back(target);
    return true;
}

const std::vector<Target>& targets() { return registry(); }

const Context& fuzzContext() {
    static const Context context = makeContext(ParameterPreset::QF0, DeviceType::CPU, 4, EvalMode::FLAT);
    return context;
}

} // namespace zok::fuzz
