#pragma once

#include "arith/NTT.hpp"

#include <cstdint>
#include <random>
#include <vector>

// Reference arithmetic for checking transforms: direct evaluation and schoolbook products.
namespace zok::test {

using Coeffs = std::vector<uint64_t>;

inline uint64_t mulMod(uint64_t a, uint64_t b, uint64_t q) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(a) * b % q);
}

inline uint64_t powMod(uint64_t b, uint64_t e, uint64_t q) {
    uint64_t r = 1;
    for (; e; e >>= 1, b = mulMod(b, b, q))
        if (e & 1) r = mulMod(r, b, q);
    return r;
}

inline uint64_t bitReverse(uint64_t i, uint64_t n) {
    uint64_t r = 0;
    for (uint64_t m = n >> 1; m; m >>= 1, i >>= 1) r = (r << 1) | (i & 1);
    return r;
}

inline Coeffs randomCoeffs(uint64_t n, uint64_t bound, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<uint64_t> dist(0, bound - 1);
    Coeffs a(n);
    for (auto& x : a) x = dist(rng);
    return a;
}

// Coefficients in [-8, 8] stored mod q, as secrets and errors are.
inline Coeffs smallCoeffs(uint64_t n, uint64_t q, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> dist(-8, 8);
    Coeffs a(n);
    for (auto& x : a) {
        const int v = dist(rng);
        x = v < 0 ? q - uint64_t(-v) : uint64_t(v);
    }
    return a;
}

// a * b mod (x^n + 1, q) for b with coefficients in [-8, 8] (mod q).
inline Coeffs negacyclicProduct(const Coeffs& a, const Coeffs& b, uint64_t q) {
    const uint64_t n = a.size();
    std::vector<__int128> acc(n, 0);
    for (uint64_t j = 0; j < n; ++j) {
        const int64_t bj = b[j] > q / 2 ? -int64_t(q - b[j]) : int64_t(b[j]);
        if (bj == 0) continue;
        for (uint64_t i = 0; i < n; ++i) {
            const __int128 term = static_cast<__int128>(a[i]) * bj;
            if (i + j < n)
                acc[i + j] += term;
            else
                acc[i + j - n] -= term;
        }
    }
    Coeffs c(n);
    for (uint64_t i = 0; i < n; ++i) {
        __int128 r = acc[i] % static_cast<__int128>(q);
        c[i] = static_cast<uint64_t>(r < 0 ? r + q : r);
    }
    return c;
}

// a evaluated at psi^(2 brv(j) + 1), the j-th output of the forward transform.
inline uint64_t evaluateAtSlot(const Coeffs& a, uint64_t psi, uint64_t j, uint64_t q) {
    const uint64_t n = a.size();
    const uint64_t x = powMod(psi, 2 * bitReverse(j, n) + 1, q);
    uint64_t r = 0;
    for (uint64_t i = n; i-- > 0;) r = (mulMod(r, x, q) + a[i]) % q;
    return r;
}

} // namespace zok::test
