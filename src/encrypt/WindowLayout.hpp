#pragma once

#include "arith/AlignedArray.hpp"
#include "core/EvalModes.hpp"

#include <zok/Enums.hpp>

#include <array>
#include <cstdint>

namespace zok::detail {

// Coefficient positions of one ring element.
inline constexpr uint64_t kWindowSize = kDegree;
using FloatWindow = std::array<float, kWindowSize>;

// How a vector of n values is cut into 4096-position windows, one per
// plaintext or ciphertext. ITEM vectors keep their natural order; QUERY
// vectors are reversed inside the window so that a product with an item
// gathers their inner product at the window's last occupied position.
class WindowLayout {
public:
    // One window; values[i] at i (ITEM) or at p - 1 - i (QUERY), p = n rounded
    // up to a power of two. InvalidInputError unless 1 <= n <= 4096.
    static WindowLayout flat(uint64_t n);
    // ceil(n / b) windows of width b = blockRank(n), the context's rank rule;
    // window k holds values k*b .. , reversed within its first b positions for QUERY.
    // InvalidInputError when n = 0 or b exceeds a window.
    static WindowLayout blocked(uint64_t n);
    // The layout of a mode's window kind: blocked or flat above.
    static WindowLayout of(WindowKind kind, uint64_t n) { return kind == WindowKind::BLOCKED ? blocked(n) : flat(n); }

    uint64_t windowCount() const { return windowCount_; }
    // Entries of the vector per window (the block header's rank).
    uint64_t rank() const { return rank_; }
    uint64_t showDim() const { return n_; }
    // Positions at or past this are 0 in every window (a power of two).
    uint64_t occupied() const { return occupied_; }

    // Writes window k of values (n entries) into out, zeros elsewhere.
    void fill(const float* values, uint64_t k, EncodeType type, FloatWindow& out) const;

private:
    WindowLayout(uint64_t n, uint64_t rank, uint64_t windowCount, uint64_t occupied, bool flat)
        : n_(n), rank_(rank), windowCount_(windowCount), occupied_(occupied), flat_(flat) {}

    uint64_t n_;
    uint64_t rank_;
    uint64_t windowCount_;
    uint64_t occupied_;
    bool flat_;
};

} // namespace zok::detail
