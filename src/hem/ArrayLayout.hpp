#pragma once

#include <limits>
#include <stdexcept>

namespace hem::detail {

// Alignment of every array the layer creates.
inline constexpr unsigned long kArrayAlignment = 64;

// rows × cols × numDecomp, refused when the bytes of one array would exceed the
// largest object size.
template <typename T>
unsigned long elementCount(unsigned long rows, unsigned long cols, unsigned long numDecomp) {
    unsigned long count = 0;
    if (__builtin_mul_overflow(rows, cols, &count) || __builtin_mul_overflow(count, numDecomp, &count) ||
        count > static_cast<unsigned long>(std::numeric_limits<long>::max()) / sizeof(T))
        throw std::invalid_argument("PTMatrix size rows * cols * numDecomp is too large.");
    return count;
}

} // namespace hem::detail
