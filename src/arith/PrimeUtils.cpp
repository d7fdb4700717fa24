/*
 * Provides deterministic 64-bit primality testing, factoring by trial division, a primitive-root
 * search and a search for primes in an arithmetic progression. isPrime screens out small factors
 * before it runs strong probable-prime tests. findPrimeFactors and findPrimitiveRoot build on
 * isPrime. seekPrimes wraps collectPrimes with checks that turn a short result into an error.
 */
#include "arith/PrimeUtils.hpp"

#include "arith/Modular.hpp"

#include <zok/Error.hpp>

namespace zok::detail::utils {

namespace {

// Strong probable-prime test of odd a > 2 to base b, with a - 1 = d 2^s.
bool passesStrongTest(uint64_t a, uint64_t d, unsigned s, uint64_t b) {
    b %= a;
    // A base that is a multiple of a tells nothing about a, so it counts as passing.
    if (b == 0) return true;
    uint64_t x = powMod(b, d, a);
    if (x == 1 || x == a - 1) return true;
    // Squares at most s - 1 times, looking for a - 1 before the exponent reaches a - 1.
    for (unsigned i = 1; i < s; ++i) {
        x = mulModSlow(x, x, a);
        if (x == a - 1) return true;
    }
    return false;
}

} // namespace

bool isPrime(uint64_t a) {
    if (a <= 7) return a == 2 || a == 3 || a == 5 || a == 7;
    if (a % 2 == 0 || a % 3 == 0 || a % 5 == 0 || a % 7 == 0) return false;
    // Below 121 = 11^2 every composite has a prime factor of at most 7, and those were ruled out
    // above, so what remains is prime.
    if (a < 121) return a != 1;
    uint64_t d = a - 1;
    unsigned s = 0;
    while (d % 2 == 0) {
        d /= 2;
        ++s;
    }
    // This base set decides primality exactly for every 64-bit integer.
    for (uint64_t b : {2ULL, 325ULL, 9375ULL, 28178ULL, 450775ULL, 9780504ULL, 1795265022ULL})
        if (!passesStrongTest(a, d, s, b)) return false;
    return true;
}

void findPrimeFactors(std::set<uint64_t>& factors, uint64_t n) {
    factors.clear();
    if (n == 0) return;
    while (n % 2 == 0) {
        factors.insert(2);
        n /= 2;
    }
    // Trial division stops early once the remaining cofactor is prime.
    bool restIsPrime = isPrime(n);
    // i <= n / i tests i * i <= n without overflow. Example: n = 360 leaves 45 after the twos; i =
    // 3 adds 3 and leaves 5, which is prime, so the loop ends and 5 is added, giving {2, 3, 5}.
    for (uint64_t i = 3; !restIsPrime && i <= n / i; i += 2) {
        if (n % i != 0) continue;
        factors.insert(i);
        while (n % i == 0) n /= i;
        restIsPrime = isPrime(n);
    }
    if (n > 1) factors.insert(n);
}

uint64_t findPrimitiveRoot(uint64_t q) {
    // q = 2 also returns 0 here.
    if (q <= 2) return 0;
    std::set<uint64_t> factors;
    findPrimeFactors(factors, q - 1);
    for (uint64_t g = 2; g < q; ++g) {
        bool generates = true;
        for (uint64_t f : factors)
            if (powMod(g, (q - 1) / f, q) == 1) {
                generates = false;
                break;
            }
        if (generates) return g;
    }
    return 0;
}

std::vector<uint64_t> collectPrimes(uint64_t start, uint64_t step, uint64_t count, bool downOnly) {
    std::vector<uint64_t> primes;
    if (count == 0) return primes;
    // Candidates start + i * step + 1; i runs down from -1 and, unless
    // downOnly, up from 0, alternating after the first two upward ones.
    uint64_t down = 1; // next downward multiple index
    uint64_t up = 0;   // next upward multiple index
    bool downLeft = true, upLeft = !downOnly;
    auto tryDown = [&] {
        // Stops before start - down * step would go negative, so every downward candidate is at
        // least 1.
        if (down > start / step) {
            downLeft = false;
            return;
        }
        const uint64_t c = start - down * step + 1;
        ++down;
        if (isPrime(c)) primes.push_back(c);
    };
    auto tryUp = [&] {
        // Stops before start + up * step + 1 would pass UINT64_MAX.
        if (up > (UINT64_MAX - 1 - start) / step) {
            upLeft = false;
            return;
        }
        const uint64_t c = start + up * step + 1;
        ++up;
        if (isPrime(c)) primes.push_back(c);
    };
    // Example: start = 16, step = 4, count = 3 tries 17 (prime) and 21 upward, then 13 (prime),
    // 25, 9 and 29 (prime), and returns {17, 13, 29}. With downOnly, start + 1 itself is never
    // tried.
    if (upLeft) {
        tryUp();
        if (primes.size() < count) tryUp();
    }
    while (primes.size() < count && (downLeft || upLeft)) {
        if (downLeft) tryDown();
        if (primes.size() < count && upLeft) tryUp();
    }
    return primes;
}

std::vector<uint64_t> seekPrimes(uint64_t start, uint64_t step, uint64_t count, bool downOnly) {
    // Rejecting step 0 here also keeps collectPrimes from dividing by zero in its bound checks.
    if (step == 0) throw InvalidInputError("Prime search needs a nonzero step");
    std::vector<uint64_t> primes = collectPrimes(start, step, count, downOnly);
    if (primes.size() < count)
        throw InvalidInputError("Prime search found only ", primes.size(), " of ", count, " primes");
    return primes;
}

} // namespace zok::detail::utils
