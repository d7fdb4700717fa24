#pragma once

#include <cstdint>

namespace zok::detail {

// j with its low `bits` bits in reverse order.
inline std::uint64_t bitReverse(std::uint64_t j, unsigned bits) {
    std::uint64_t reversed = 0;
    for (unsigned b = 0; b < bits; ++b) {
        reversed = (reversed << 1) | ((j >> b) & 1);
    }
    return reversed;
}

} // namespace zok::detail
