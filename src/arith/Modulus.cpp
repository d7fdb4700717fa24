/*
 * Computes a modulus's reduction constants once at construction, rejecting moduli outside [2,
 * 2^62) before any constant is derived.
 */
#include "arith/Modulus.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

namespace {

BarrettConstants barrettConstants(u64 q) {
    if (q < 2 || q >= (u64{1} << 62)) throw InvalidInputError("Modulus must lie in [2, 2^62), got ", q);
    const u128 twoTo64Wide = static_cast<u128>(1) << 64;
    // 2^64 needs the 128-bit type. For example, q = 3 gives twoTo64 = 1 and ratio = floor(2^64 /
    // 3).
    const u64 twoTo64 = static_cast<u64>(twoTo64Wide % q);
    return {q, 2 * q, twoTo64, shoupPrecompute(twoTo64, q), static_cast<u64>(twoTo64Wide / q)};
}

} // namespace

Modulus::Modulus(u64 q) : barrett_(barrettConstants(q)), short_(shortBarrett(q)) {}

} // namespace zok::detail
