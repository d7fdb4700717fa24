#pragma once

#include "engine/ModArith.hpp"

#include <cstdint>

namespace deb {

// dst = base - x * y mod q, entry by entry; dst may alias base.
inline void mulSubVector(const ModArith& arith, std::uint64_t* dst, const std::uint64_t* base, const std::uint64_t* x,
                         const std::uint64_t* y, std::uint64_t n) {
    const std::uint64_t q = arith.get_prime();
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t product = arith.mulBarrett(x[i], y[i]);
        dst[i] = base[i] >= product ? base[i] - product : base[i] + q - product;
    }
}

} // namespace deb
