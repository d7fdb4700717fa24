#pragma once

#include "eval/QueryMultipliers.hpp"

#include "core/ContextImpl.hpp"
#include "query/CoeffVector.hpp"
#include "query/FixedKeyType.hpp"

namespace zok::eval::detail {

// Switches the s^2 part of a ciphertext product to s with the relinearisation
// key. A single key row needs no wide sums: with the rows' Shoup values, taken
// once, each product is one Shoup product, reduced as it is taken.
class Relinearizer {
public:
    // key: (poly 0 = b, poly 1 = a) mod Q and P, transform form, residues checked.
    Relinearizer(const zok::detail::ContextImpl& context, const zok::detail::FixedKeyType& key);
    Relinearizer(const Relinearizer&) = delete;
    Relinearizer& operator=(const Relinearizer&) = delete;

    // (b, a) <- (b, a) + the switch of square (mod Q, transform form) to s.
    void addSwitched(const unsigned long* square, unsigned long* b, unsigned long* a) const;

private:
    const zok::detail::ContextImpl& context_;
    zok::detail::CoeffVector storage_; // the four rows and their Shoup values
    Multiplier rows_[2][2];            // [poly][prime]
};

} // namespace zok::eval::detail
