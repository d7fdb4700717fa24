#pragma once

#include "arith/Modular.hpp"

namespace zok::detail {

// One prime modulus below 2^62 with the constants of its reductions, computed
// once: the value type every per-prime table is derived from.
class Modulus {
public:
    // InvalidInputError unless 2 <= q < 2^62.
    explicit Modulus(u64 q);

    u64 value() const { return barrett_.q; }
    u64 twice() const { return barrett_.twoQ; }
    u64 half() const { return barrett_.q >> 1; }
    // 2^64 mod q, its Shoup value and floor(2^64 / q).
    const BarrettConstants& barrett() const { return barrett_; }

    u64 reduce(u64 x) const { return barrettReduce(0, x, barrett_); }
    // a * b mod q for a, b < q.
    u64 mul(u64 a, u64 b) const {
        return barrett_.q < kShortBarrettBound ? mulModShort(a, b, short_) : mulModBarrett(a, b, barrett_);
    }
    u64 shoup(u64 w) const { return shoupPrecompute(w, barrett_.q); }
    // x^-1 mod q by Fermat; q must be prime.
    u64 inverse(u64 x) const { return invModPrime(reduce(x), barrett_.q); }

private:
    BarrettConstants barrett_;
    ShortBarrett short_;
};

} // namespace zok::detail
