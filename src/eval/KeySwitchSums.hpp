#pragma once

#include "core/ContextImpl.hpp"
#include "query/CoeffVector.hpp"

#include <span>

namespace zok::eval::detail {

using zok::detail::ContextImpl;

// One row of a switching key, transform form: b + a s = P t + e mod Q and
// b + a s = e mod P for the key's source secret t.
struct KeyRow {
    const unsigned long* bQ;
    const unsigned long* aQ;
    const unsigned long* bP;
    const unsigned long* aP;
};

// A key switch summed over several (polynomial, key row) pairs: sum_i d_i * row_i
// in both primes, then divided by P with rounding, gives (b, a) with
// b + a s = sum_i d_i t_i + small error mod Q. The products are summed exactly
// in the wide-sum columns and reduced once: at most 4096 pairs (residues below 2^58),
// counted over all accumulators finished together.
class KeySwitchSums {
public:
    // The two outputs, each with columns and a carry count of its own.
    enum Half : unsigned { kB = 0, kA = 1 };

    // m <= 8 pairs in one pass over the sums: d mod Q and its centred lift mod P,
    // both in transform form, with their key rows.
    void add(const unsigned long* const* dQ, const unsigned long* const* dP, const KeyRow* rows, uint64_t m);
    // out <- round(S / P) mod Q in transform form for S the half's sums of all
    // `parts` together, which start over. The two halves may finish concurrently.
    static void finishHalf(const ContextImpl& context, std::span<KeySwitchSums* const> parts, Half half,
                           unsigned long* out);

private:
    // Columns one cache line apart from a multiple of 4096 words, so that the
    // ten streams do not compete for cache sets.
    static constexpr uint64_t kStride = zok::detail::kDegree + 8;
    // Half h's sum mod Q in three columns (3h .. 3h + 2), mod P in two (6 + 2h, 7 + 2h).
    unsigned long* column(uint64_t k) { return columns_.data() + k * kStride; }
    unsigned long* columnQ(Half h, uint64_t k) { return column(3 * h + k); }
    unsigned long* columnP(Half h, uint64_t k) { return column(6 + 2 * h + k); }
    void carryQ(Half h);

    zok::detail::CoeffVector columns_ = zok::detail::CoeffVector(10 * kStride, 0);
    uint64_t productsSinceCarry_[2] = {0, 0};
};

} // namespace zok::eval::detail
