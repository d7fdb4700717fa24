#pragma once

#include <cstdint>
#include <set>
#include <vector>

// Number theory used to build and check NTT-friendly prime tables.
namespace deb::utils {

// Deterministic for every 64-bit n.
bool isPrime(std::uint64_t n);
// The distinct prime factors of n (out is cleared first).
void findPrimeFactors(std::set<std::uint64_t>& out, std::uint64_t n);
// Smallest generator of the multiplicative group mod q; 0 when there is none.
std::uint64_t findPrimitiveRoot(std::uint64_t q);
// count primes of the form center + 1 + j * step, nearest to center first
// (only j < 0 when only_below).
std::vector<std::uint64_t> seekPrimes(std::uint64_t center, std::uint64_t step, std::uint64_t count,
                                      bool only_below);

} // namespace deb::utils
