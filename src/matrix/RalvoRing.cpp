/*
 * Builds the matrix-mode Ralvo context from preset SD3, once, on first call.
 */
#include "matrix/RalvoRing.hpp"

namespace zok::detail {

const Ralvo::Context& ralvoRing() {
    static const Ralvo::Context ring = Ralvo::makeContext(Ralvo::ParameterPreset::SD3, {});
    return ring;
}

} // namespace zok::detail
