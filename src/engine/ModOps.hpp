#pragma once

#include <cstdint>

// Scalar modular building blocks shared by the engine's arithmetic and transforms.
namespace deb::modops {

using u128 = unsigned __int128;

inline std::uint64_t mulHigh(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint64_t>((static_cast<u128>(a) * b) >> 64);
}

// floor(c * 2^64 / q) for c < q: the quotient estimate of a Shoup product by c.
inline std::uint64_t shoupQuotient(std::uint64_t c, std::uint64_t q) {
    return static_cast<std::uint64_t>((static_cast<u128>(c) << 64) / q);
}

// c * x mod q in [0, 2q) for any 64-bit x, given c < q and its Shoup quotient.
inline std::uint64_t mulShoupLazy(std::uint64_t x, std::uint64_t c, std::uint64_t c_shoup, std::uint64_t q) {
    return c * x - q * mulHigh(x, c_shoup);
}

inline std::uint64_t subIfAtLeast(std::uint64_t x, std::uint64_t bound) { return x >= bound ? x - bound : x; }

// Exact a * b mod q through a 128-bit division; for table construction only.
inline std::uint64_t mulModExact(std::uint64_t a, std::uint64_t b, std::uint64_t q) {
    return static_cast<std::uint64_t>(static_cast<u128>(a) * b % q);
}

inline std::uint64_t powModExact(std::uint64_t base, std::uint64_t exponent, std::uint64_t q) {
    std::uint64_t result = 1 % q;
    base %= q;
    while (exponent != 0) {
        if (exponent & 1) {
            result = mulModExact(result, base, q);
        }
        base = mulModExact(base, base, q);
        exponent >>= 1;
    }
    return result;
}

} // namespace deb::modops
