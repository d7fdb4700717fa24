#pragma once

#include "core/ContextImpl.hpp"
#include "query/CoeffVector.hpp"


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
// in the wide-sum columns and reduced once: at most 4096 pairs (residues below 2^58).
class KeySwitchSums {
public:
    // d mod Q and its centred lift mod P, both in transform form.
    void add(const unsigned long* dQ, const unsigned long* dP, const KeyRow& row) { add(&dQ, &dP, &row, 1); }
    // m <= 8 such pairs in one pass over the sums.
    void add(const unsigned long* const* dQ, const unsigned long* const* dP, const KeyRow* rows, uint64_t m);
    // Moves another accumulator's sums into these, leaving it empty (the pairs
    // of both count towards the 4096).
    void merge(KeySwitchSums& other);
    // (b, a) <- round(sums / P) mod Q in transform form; the sums start over.
    void finish(const ContextImpl& context, unsigned long* b, unsigned long* a);

private:
    // Columns one cache line apart from a multiple of 4096 words, so that the
    // ten streams do not compete for cache sets.
    static constexpr uint64_t kStride = zok::detail::kDegree + 8;
    // b mod Q and a mod Q in three columns each (0 - 2, 3 - 5), b mod P and a mod P in two (6 - 7, 8 - 9).
    unsigned long* column(uint64_t k) { return columns_.data() + k * kStride; }
    // Columns first .. first + count - 1.
    void columns(uint64_t first, uint64_t count, unsigned long** out) {
        for (uint64_t k = 0; k < count; ++k) out[k] = column(first + k);
    }
    void carryQ();

    zok::detail::CoeffVector columns_ = zok::detail::CoeffVector(10 * kStride, 0);
    uint64_t productsSinceCarry_ = 0;
};

} // namespace zok::eval::detail
