#pragma once

#include "core/ContextImpl.hpp"

#include <vector>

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
// b + a s = sum_i d_i t_i + small error mod Q. The products are summed unreduced
// in 128 bits and reduced once: at most 4096 pairs (residues below 2^58).
class KeySwitchSums {
public:
    // d mod Q and its centred lift mod P, both in transform form.
    void add(const ContextImpl& context, const unsigned long* dQ, const unsigned long* dP, const KeyRow& row);
    // Adds another accumulator's sums to these (exact: the sum of all pairs stays below 2^128).
    void merge(const KeySwitchSums& other);
    // (b, a) <- round(sums / P) mod Q in transform form; the sums start over.
    void finish(const ContextImpl& context, unsigned long* b, unsigned long* a);

private:
    // Per coefficient: b mod Q, a mod Q, b mod P, a mod P.
    std::vector<unsigned __int128> sums_ = std::vector<unsigned __int128>(4 * zok::detail::kDegree, 0);
};

} // namespace zok::eval::detail
