#include "keys/RalvoRing.hpp"

#include "core/ContextImpl.hpp"

namespace zok::detail {

const Ralvo::Context& ralvoRing() {
    static const Ralvo::Context ring = Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {});
    return ring;
}

// Kept for the callers that still ask the context; new code calls ralvoRing().
const Ralvo::Context& ContextImpl::getRalvoContext() const { return ralvoRing(); }

} // namespace zok::detail
