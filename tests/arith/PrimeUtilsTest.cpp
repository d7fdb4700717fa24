/*
 * Checks the prime utilities: isPrime against primes, composites and strong pseudoprimes,
 * findPrimeFactors on known factorizations, smallest primitive roots, and seekPrimes' search from
 * a start on a grid of a given step.
 */
#include "arith/PrimeUtils.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

using namespace zok::detail::utils;

namespace {
constexpr uint64_t kQ_IP = 0x3ffffffffbe0001, kQ_QF = 0x3ffffffff040001, kP = 0x7ffffffd20001;
}

TEST(PrimeUtils, IsPrimeSeparatesPrimesFromCompositesAndPseudoprimes) {
    for (uint64_t p : std::initializer_list<uint64_t>{2, 3, 7, 11, 113, 127, 12289, kQ_IP, kQ_QF, kP,
                                                      18446744073709551557ULL /* largest 64-bit prime */})
        EXPECT_TRUE(isPrime(p)) << p;
    // 341 and 561 fool the base-2 Fermat test; 3215031751 fools bases 2, 3, 5, 7;
    // 3825123056546413051 is a strong pseudoprime to every base up to 23.
    for (uint64_t c : std::initializer_list<uint64_t>{0, 1, 4, 9, 49, 121, 341, 561, 3215031751, 3825123056546413051ULL,
                                                      kQ_IP * 3, 4294967297ULL /* 641 * 6700417 */})
        EXPECT_FALSE(isPrime(c)) << c;
}

TEST(PrimeUtils, FactorsAndSmallestGenerator) {
    // The stale 99 must be gone afterwards, so the call replaces the set's contents rather than
    // adding to them.
    std::set<uint64_t> factors = {99};
    findPrimeFactors(factors, kQ_IP - 1);
    EXPECT_EQ(factors, (std::set<uint64_t>{2, 31, 70936234049}));
    findPrimeFactors(factors, 360);
    EXPECT_EQ(factors, (std::set<uint64_t>{2, 3, 5}));
    // 1 has no prime factors, so the set ends empty.
    findPrimeFactors(factors, 1);
    EXPECT_TRUE(factors.empty());

    for (uint64_t q : {kQ_IP, kQ_QF, kP}) EXPECT_EQ(findPrimitiveRoot(q), 3u) << q;
    EXPECT_EQ(findPrimitiveRoot(97), 5u);
    EXPECT_EQ(findPrimitiveRoot(12289), 11u);
    // Moduli 1 and 2 give 0 instead of a generator.
    EXPECT_EQ(findPrimitiveRoot(1), 0u);
    EXPECT_EQ(findPrimitiveRoot(2), 0u);
}

TEST(PrimeUtils, SeekPrimesAlternatesAroundTheStart) {
    // Every expected prime is 1 more than a multiple of the step. With false they come from both
    // sides of the start; with true they come only from below it, in descending order.
    EXPECT_EQ(seekPrimes(30, 6, 4, false), (std::vector<uint64_t>{31, 37, 43, 19}));
    EXPECT_EQ(seekPrimes(30, 6, 3, true), (std::vector<uint64_t>{19, 13, 7}));
    EXPECT_EQ(seekPrimes(1ULL << 30, 1ULL << 13, 5, false),
              (std::vector<uint64_t>{1073750017, 1073692673, 1073815553, 1073668097, 1073651713}));
    EXPECT_EQ(seekPrimes(1ULL << 30, 1ULL << 13, 4, true),
              (std::vector<uint64_t>{1073692673, 1073668097, 1073651713, 1073643521}));
    // A count of zero gives an empty result without searching.
    EXPECT_TRUE(seekPrimes(30, 6, 0, true).empty());
}

TEST(PrimeUtils, SeekPrimesRefusesImpossibleSearches) {
    // Only 19, 13, 7 lie below 30 on this grid: the search ends instead of wrapping around zero.
    EXPECT_THROW(seekPrimes(30, 6, 4, true), zok::InvalidInputError);
    // A step of zero is refused.
    EXPECT_THROW(seekPrimes(30, 0, 1, false), zok::InvalidInputError);
}
