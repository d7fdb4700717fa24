#pragma once

#include <cstdint>
#include <set>
#include <vector>

// Number theory used to pick NTT roots and NTT-friendly primes.
namespace zok::detail::utils {

// Deterministic for every 64-bit integer.
bool isPrime(uint64_t a);
// Replaces the contents of factors with the distinct prime factors of n.
void findPrimeFactors(std::set<uint64_t>& factors, uint64_t n);
// Smallest generator of the multiplicative group mod the prime q; 0 when there is none.
uint64_t findPrimitiveRoot(uint64_t q);
// count primes near start of the form start + i * step + 1 (i may be negative
// unless downOnly), in the order they are found.
std::vector<uint64_t> seekPrimes(uint64_t start, uint64_t step, uint64_t count, bool downOnly);
// The same search for step > 0 without the checks: what it finds before the
// 64-bit range runs out, up to count primes.
std::vector<uint64_t> collectPrimes(uint64_t start, uint64_t step, uint64_t count, bool downOnly);

} // namespace zok::detail::utils
