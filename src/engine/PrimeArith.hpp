#pragma once

#include "engine/Context.hpp"
#include "engine/ModArith.hpp"

#include <vector>

namespace deb {

// One ModArith (with its NTT) for each of the first count primes of the preset.
inline std::vector<ModArith> makePrimeArith(const Context& ctx, unsigned count) {
    std::vector<ModArith> arith;
    arith.reserve(count);
    for (unsigned j = 0; j < count; ++j) {
        arith.emplace_back(ctx.get_degree(), ctx.get_primes()[j], NTT_NATIVE);
    }
    return arith;
}

} // namespace deb
