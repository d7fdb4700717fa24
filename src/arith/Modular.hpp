#pragma once

#include <algorithm>
#include <cstdint>

// Scalar modular arithmetic on primes below 2^62: Shoup products by constants,
// Barrett reduction of 128-bit values, and exponentiation for table setup.
namespace zok::detail {

using u64 = uint64_t;
using u128 = unsigned __int128;

// x - m when x >= m, else x; branch-free (the difference wraps when x < m).
inline u64 subtractIfAtLeast(u64 x, u64 m) { return std::min(x, x - m); }

inline u64 mulHigh(u64 a, u64 b) { return static_cast<u64>((static_cast<u128>(a) * b) >> 64); }

// floor(w * 2^64 / q) for a constant w < q.
inline u64 shoupPrecompute(u64 w, u64 q) { return static_cast<u64>((static_cast<u128>(w) << 64) / q); }

// w * x mod q up to one q: the result lies in [0, 2q) for any 64-bit x.
inline u64 shoupMulLazy(u64 x, u64 w, u64 wShoup, u64 q) { return w * x - q * mulHigh(wShoup, x); }

inline u64 shoupMul(u64 x, u64 w, u64 wShoup, u64 q) { return subtractIfAtLeast(shoupMulLazy(x, w, wShoup, q), q); }

// a * b mod q with a hardware division; for table setup, never in hot loops.
inline u64 mulModSlow(u64 a, u64 b, u64 q) { return static_cast<u64>(static_cast<u128>(a) * b % q); }

// base^exp mod q by square-and-multiply; exp = 0 gives 1.
inline u64 powMod(u64 base, u64 exp, u64 q) {
    u64 result = 1 % q;
    base %= q;
    while (exp > 0) {
        if (exp & 1) result = mulModSlow(result, base, q);
        base = mulModSlow(base, base, q);
        exp >>= 1;
    }
    return result;
}

// Inverse modulo a prime q by Fermat: x^(q-2).
inline u64 invModPrime(u64 x, u64 q) { return powMod(x, q - 2, q); }

// The per-prime constants of the Barrett reduction of 128-bit values.
struct BarrettConstants {
    u64 q;            // the prime, below 2^62
    u64 twoQ;         // 2q
    u64 twoTo64;      // 2^64 mod q
    u64 twoTo64Shoup; // floor((2^64 mod q) * 2^64 / q)
    u64 ratio;        // floor(2^64 / q)
};

// (hi * 2^64 + lo) mod q up to three q: the result lies in [0, 4q) for any 128-bit value.
inline u64 barrettReduceLazy(u64 hi, u64 lo, const BarrettConstants& c) {
    return lo + hi * c.twoTo64 - c.q * (mulHigh(hi, c.twoTo64Shoup) + mulHigh(lo, c.ratio));
}

// (hi * 2^64 + lo) mod q, fully reduced, for any 128-bit value.
inline u64 barrettReduce(u64 hi, u64 lo, const BarrettConstants& c) {
    return subtractIfAtLeast(subtractIfAtLeast(barrettReduceLazy(hi, lo, c), c.twoQ), c.q);
}

// Barrett products by a one-word quotient, cheaper than the full reduction
// for q < 2^61: with s the bit index of q (2^s <= q < 2^(s+1)) and
// ratio = floor(2^(63+s) / q), t = (a b) >> (s - 1) and
// r = a b - q floor(t ratio / 2^64) lies in [0, 2q) for a, b < q.
struct ShortBarrett {
    u64 q;
    unsigned s;
    u64 ratio;
};

inline constexpr u64 kShortBarrettBound = u64{1} << 61;

inline ShortBarrett shortBarrett(u64 q) {
    const auto s = static_cast<unsigned>(63 - __builtin_clzll(q));
    return {q, s, static_cast<u64>((static_cast<u128>(1) << (63 + s)) / q)};
}

inline u64 mulModShort(u64 a, u64 b, const ShortBarrett& c) {
    const u128 z = static_cast<u128>(a) * b;
    const u64 r = static_cast<u64>(z) - c.q * mulHigh(static_cast<u64>(z >> (c.s - 1)), c.ratio);
    return subtractIfAtLeast(r, c.q);
}

// floor(w 2^64 / q) for w < q without a wide division: w 2^64 = w floor(2^64 / q) q + w (2^64 mod q),
// and the Shoup quotient of w (2^64 mod q) by q is exact after one correction.
inline u64 shoupPrecompute(u64 w, const BarrettConstants& c) {
    const u64 quotient = mulHigh(w, c.twoTo64Shoup);
    return w * c.ratio + quotient + static_cast<u64>(w * c.twoTo64 - quotient * c.q >= c.q);
}

inline u64 mulModBarrett(u64 a, u64 b, const BarrettConstants& c) {
    const u128 v = static_cast<u128>(a) * b;
    return barrettReduce(static_cast<u64>(v >> 64), static_cast<u64>(v), c);
}

} // namespace zok::detail
