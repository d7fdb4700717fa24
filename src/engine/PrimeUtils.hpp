#pragma once

#include "arith/PrimeUtils.hpp"

#include <cstdint>
#include <set>
#include <vector>

// Number theory used to build and check NTT-friendly prime tables.
namespace deb::utils {

// Deterministic for every 64-bit n.
using zok::detail::utils::isPrime;
// The distinct prime factors of n (out is cleared first).
using zok::detail::utils::findPrimeFactors;
// Smallest generator of the multiplicative group mod q; 0 when there is none.
using zok::detail::utils::findPrimitiveRoot;

// count primes of the form center + 1 + j * step, nearest to center first
// (only j < 0 when only_below); fewer when the 64-bit range runs out, none for step 0.
inline std::vector<std::uint64_t> seekPrimes(std::uint64_t center, std::uint64_t step, std::uint64_t count,
                                             bool only_below) {
    if (step == 0) {
        return {};
    }
    return zok::detail::utils::collectPrimes(center, step, count, only_below);
}

} // namespace deb::utils
