/*
 * Builds window layouts and writes one window of a vector into a zeroed FloatWindow, reversed for
 * every encode type but ITEM.
 */
#include "encrypt/WindowLayout.hpp"

#include "core/ContextImpl.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <bit>

namespace zok::detail {

WindowLayout WindowLayout::flat(uint64_t n) {
    if (n == 0 || n > kWindowSize)
        throw InvalidInputError("Vector length ", n, " does not fit one window of ", kWindowSize, " values");
    // n = 5 gives occupied 8, so a reversed copy starts at 8 - 5 = 3 and puts values[0] at
    // position 7.
    return WindowLayout(n, n, 1, std::bit_ceil(n), true);
}

WindowLayout WindowLayout::blocked(uint64_t n) {
    if (n == 0) throw InvalidInputError("Cannot lay out an empty vector");
    const uint64_t width = blockRank(n);
    if (width > kWindowSize)
        throw InvalidInputError("Vector length ", n, " needs blocks wider than ", kWindowSize, " values");
    // (n - 1) / width + 1 is ceil(n / width): n = 10 with width 4 gives 3 windows.
    return WindowLayout(n, width, (n - 1) / width + 1, width, false);
}

void WindowLayout::fill(const float* values, uint64_t k, EncodeType type, FloatWindow& out) const {
    out.fill(0.0f);
    const bool reversed = type != EncodeType::ITEM;
    if (flat_) {
        if (reversed)
            std::reverse_copy(values, values + n_, out.begin() + (occupied_ - n_));
        else
            std::copy(values, values + n_, out.begin());
        return;
    }
    const uint64_t begin = k * rank_;
    // The last window may be partial: n = 10, rank 4 and k = 2 give begin 8 and count 2, placed at
    // positions 2..3 when reversed.
    const uint64_t count = std::min(rank_, n_ - begin);
    if (reversed)
        std::reverse_copy(values + begin, values + begin + count, out.begin() + (rank_ - count));
    else
        std::copy(values + begin, values + begin + count, out.begin());
}

} // namespace zok::detail
