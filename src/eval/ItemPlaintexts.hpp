#pragma once

#include "core/ContextImpl.hpp"
#include "encrypt/WindowLayout.hpp"
#include "query/CoeffVector.hpp"

#include <cstdint>
#include <optional>

namespace zok::eval::detail {

using zok::detail::ContextImpl;
using zok::detail::kDegree;

// The window layout of this context's items (FLAT or BLOCKED; other modes are refused).
zok::detail::WindowLayout itemLayout(const ContextImpl& context);

// A plaintext database encoded once for one context (FLAT or BLOCKED): items
// grouped S = 4096 / R at a time (R the pad rank), item s of group g being
// item g S + s, laid out as ITEM in the window at s R, one plaintext per query
// block (block k holds the items' entries of that block), scaled (by the
// context's 2^s unless another scale is given), reduced mod Q and in transform form. The product of a query block
// (QUERY layout, reversed in its window) with such a plaintext gathers the
// partial inner product of item s at coefficient s R + R - 1.
class ItemPlaintexts {
public:
    // values: count x dimension, dimension = the context's show dimension.
    ItemPlaintexts(const ContextImpl& context, const float* values, uint64_t count, std::optional<float> scale);

    const zok::detail::WindowLayout& layout() const { return layout_; }
    uint64_t itemCount() const { return count_; }
    uint64_t itemsPerGroup() const { return perGroup_; }
    uint64_t groupCount() const { return groups_; }
    uint64_t blockCount() const { return layout_.windowCount(); }
    // 4096 residues mod Q in transform form.
    const unsigned long* plaintext(uint64_t group, uint64_t block) const;

private:
    zok::detail::WindowLayout layout_;
    uint64_t count_;
    uint64_t perGroup_;
    uint64_t groups_;
    zok::detail::CoeffVector residues_; // group-major, then block
};

} // namespace zok::eval::detail
