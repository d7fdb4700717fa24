/*
 * Number theory for prime tables: a deterministic Miller–Rabin test, trial-division factoring that
 * stops once the cofactor is prime, a primitive-root search built on that factoring, and a
 * two-sided search for primes in an arithmetic progression. findPrimitiveRoot depends on
 * findPrimeFactors, which depends on isPrime; seekPrimes uses isPrime alone.
 */
#include "engine/PrimeUtils.hpp"

#include "engine/ModOps.hpp"

namespace deb::utils {

using modops::mulModExact;
using modops::powModExact;

bool isPrime(std::uint64_t n) {
    if (n <= 7) {
        return n == 2 || n == 3 || n == 5 || n == 7;
    }
    if (n % 2 == 0 || n % 3 == 0 || n % 5 == 0 || n % 7 == 0) {
        return false;
    }
    // Any composite below 121 = 11 * 11 has a factor under 11, so surviving division by 2, 3, 5
    // and 7 proves primality here.
    if (n < 121) {
        return true;
    }
    // These seven bases decide primality for every 64-bit n.
    static constexpr std::uint64_t kBases[] = {2, 325, 9375, 28178, 450775, 9780504, 1795265022};
    // Writes n - 1 as d * 2^r with d odd; for n = 127, 126 = 63 * 2 gives d = 63 and r = 1, so the
    // squaring loop never runs and only x of 1 or n - 1 passes.
    std::uint64_t d = n - 1;
    unsigned r = 0;
    while (d % 2 == 0) {
        d /= 2;
        ++r;
    }
    for (std::uint64_t base : kBases) {
        const std::uint64_t a = base % n;
        if (a == 0) {
            continue;
        }
        std::uint64_t x = powModExact(a, d, n);
        if (x == 1 || x == n - 1) {
            continue;
        }
        bool passes = false;
        for (unsigned i = 1; i < r && !passes; ++i) {
            x = mulModExact(x, x, n);
            passes = (x == n - 1);
        }
        if (!passes) {
            return false;
        }
    }
    return true;
}

void findPrimeFactors(std::set<std::uint64_t>& out, std::uint64_t n) {
    out.clear();
    // n = 0 is excluded because halving it would never end; 0 and 1 yield an empty set.
    if (n % 2 == 0 && n != 0) {
        out.insert(2);
        while (n % 2 == 0) {
            n /= 2;
        }
    }
    // i <= n / i stands for i * i <= n without overflow. For n = 12 the 2s leave 3, the loop is
    // not entered since 3 / 3 < 3, and the tail adds 3, giving {2, 3}.
    for (std::uint64_t i = 3; i <= n / i; i += 2) {
        // A prime cofactor ends the search early; the set of factors is the same.
        if (isPrime(n)) {
            break;
        }
        if (n % i == 0) {
            out.insert(i);
            while (n % i == 0) {
                n /= i;
            }
        }
    }
    if (n > 2) {
        out.insert(n);
    }
}

std::uint64_t findPrimitiveRoot(std::uint64_t q) {
    if (q <= 2) {
        return 0;
    }
    std::set<std::uint64_t> factors;
    findPrimeFactors(factors, q - 1);
    // g is returned when g^((q-1)/f) differs from 1 for every prime f dividing q - 1. For q = 7,
    // with factors 2 and 3, g = 2 fails since 2^3 = 1; g = 3 passes with 3^3 = 6 and 3^2 = 2, so 3
    // is returned.
    for (std::uint64_t g = 2; g < q; ++g) {
        bool generates = true;
        for (std::uint64_t f : factors) {
            if (powModExact(g, (q - 1) / f, q) == 1) {
                generates = false;
                break;
            }
        }
        if (generates) {
            return g;
        }
    }
    return 0;
}

std::vector<std::uint64_t> seekPrimes(std::uint64_t center, std::uint64_t step, std::uint64_t count,
                                      bool only_below) {
    std::vector<std::uint64_t> primes;
    if (step == 0) {
        return primes;
    }
    primes.reserve(count);
    const std::uint64_t base = center + 1;
    // Candidates base + j * step in the visiting order; stops when one would leave the 64-bit range.
    auto tryCandidate = [&](bool below, std::uint64_t j) {
        if (below ? (j > base / step) : (j > (UINT64_MAX - base) / step)) {
            return false;
        }
        const std::uint64_t candidate = below ? base - j * step : base + j * step;
        if (isPrime(candidate)) {
            primes.push_back(candidate);
        }
        return true;
    };
    bool up_open = !only_below;
    bool down_open = true;
    for (std::uint64_t j = 0; primes.size() < count && (up_open || down_open); ++j) {
        if (up_open) {
            up_open = tryCandidate(false, j);
        }
        // j = 0 is skipped downward because base was already tried upward. Example center 16, step
        // 4, count 2: 17 is found at j = 0, 21 fails, 13 is found, giving [17, 13].
        if (j > 0 && down_open && primes.size() < count) {
            down_open = tryCandidate(true, j);
        }
    }
    return primes;
}

} // namespace deb::utils
