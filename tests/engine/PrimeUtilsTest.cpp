#include "engine/PrimeUtils.hpp"
#include "engine/Presets.hpp"

#include <gtest/gtest.h>

namespace {

using namespace deb::utils;

TEST(PrimeUtils, IsPrimeSeparatesPrimesFromComposites) {
    for (std::uint64_t n : {2u, 3u, 5u, 7u, 11u, 113u, 127u, 12289u}) {
        EXPECT_TRUE(isPrime(n)) << n;
    }
    // Carmichael numbers, strong pseudoprimes to base 2 and squares of large primes.
    for (std::uint64_t n : {0u, 1u, 4u, 9u, 49u, 121u, 341u, 561u, 2047u, 3215031751u}) {
        EXPECT_FALSE(isPrime(n)) << n;
    }
    EXPECT_FALSE(isPrime(std::uint64_t{4294967291} * 4294967279u));
    EXPECT_TRUE(isPrime((std::uint64_t{1} << 61) - 1));
    EXPECT_TRUE(isPrime(18446744073709551557u)); // largest 64-bit prime
    for (std::uint64_t q : deb::FGb_PRIMES) {
        EXPECT_TRUE(isPrime(q)) << q;
    }
    EXPECT_TRUE(isPrime(deb::ZOK_IP0_PRIMES[1]));
}

TEST(PrimeUtils, FactorsAndPrimitiveRoots) {
    std::set<std::uint64_t> factors = {99};
    findPrimeFactors(factors, 360);
    EXPECT_EQ(factors, (std::set<std::uint64_t>{2, 3, 5}));
    findPrimeFactors(factors, deb::ZOK_IP0_PRIMES[0] - 1);
    for (std::uint64_t f : factors) {
        EXPECT_TRUE(isPrime(f)) << f;
    }
    EXPECT_EQ(*factors.begin(), 2u);

    EXPECT_EQ(findPrimitiveRoot(7), 3u);
    EXPECT_EQ(findPrimitiveRoot(12289), 11u);
    EXPECT_EQ(findPrimitiveRoot(2), 0u);
    EXPECT_EQ(findPrimitiveRoot(1), 0u);
}

TEST(PrimeUtils, SeekPrimesVisitsNearestCandidatesFirst) {
    // Candidates 101, 103, 99, 105, 97, 107, ...
    EXPECT_EQ(seekPrimes(100, 2, 4, false), (std::vector<std::uint64_t>{101, 103, 97, 107}));
    EXPECT_EQ(seekPrimes(100, 2, 2, true), (std::vector<std::uint64_t>{97, 89}));
    // Only below and running out of candidates stops short of the count.
    EXPECT_EQ(seekPrimes(10, 4, 5, true), (std::vector<std::uint64_t>{7, 3}));
    EXPECT_TRUE(seekPrimes(100, 2, 0, false).empty());
    // The way the presets' tables are made: primes 1 mod 2^17 just below 2^42.
    const auto primes = seekPrimes(std::uint64_t{1} << 42, std::uint64_t{1} << 17, 2, true);
    EXPECT_EQ(primes, (std::vector<std::uint64_t>{deb::FGb_PRIMES[1], deb::FGb_PRIMES[2]}));
}

} // namespace
