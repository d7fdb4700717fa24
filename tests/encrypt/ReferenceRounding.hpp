#pragma once

#include <cstdint>

namespace zok::test {

// round(x * scale) half away from zero, reduced into [0, q) with the remainder operator.
inline uint64_t referenceResidue(float x, double scale, uint64_t q) {
    const double t = double(x) * scale + (x > 0.0f ? 0.5 : -0.5);
    const __int128 r = static_cast<__int128>(t) % static_cast<__int128>(q);
    return static_cast<uint64_t>(r < 0 ? r + q : r);
}

} // namespace zok::test
