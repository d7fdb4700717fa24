/*
 * Tests the degree-4096 negacyclic transform at every kernel level, on the presets' primes and the
 * largest prime the vector kernels take. It covers round trips, evaluation at odd powers of the
 * preset root in bit-reversed order, pointwise products as negacyclic products, the lazy [0, 2q)
 * and [0, 4q) ranges, sparse inputs, and sub-transforms of smaller degree. It also checks that
 * unusable parameters are refused with exact messages. Full-degree transforms are built once per
 * prime and shared, and references come from NttTestSupport's direct evaluation and schoolbook
 * product.
 */
#include "NttTestSupport.hpp"
#include "core/SimdTestSupport.hpp"

#include "arith/NTT.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace zok;
using namespace zok::test;
using detail::NTT;

namespace {

constexpr uint64_t kN = 4096;

struct PrimeCase {
    const char* name;
    uint64_t q;
    uint64_t psi; // the preset's root, which the transform must choose by itself
};

const std::vector<PrimeCase> kPrimes = {
    {"Q of IP0", 0x3ffffffffbe0001, 0x89b8bec02fd},
    {"Q of QF0", 0x3ffffffff040001, 0x36bec78047b5},
    {"P", 0x7ffffffd20001, 0x3b501052af},
    // The largest prime the vector kernels take, where their lazy ranges come closest to 2^64.
    {"below 2^60", 0xfffffffffffc001, 0x6a355e84f839},
};

// Builds the transform for a prime on first use only, because the tests ask for the same four
// primes repeatedly. std::map nodes never move, so the returned references stay valid as the cache
// grows.
const NTT& transform(uint64_t q) {
    static std::map<uint64_t, NTT> cache;
    auto it = cache.find(q);
    if (it == cache.end()) it = cache.emplace(q, NTT(kN, q)).first;
    return it->second;
}

// Takes the coefficients by value, so the caller's vector keeps the untransformed input.
Coeffs forward1(const NTT& ntt, Coeffs a) {
    ntt.computeForward<1>(a.data());
    return a;
}

// Slotwise products mod q, which in the transform domain stand for the negacyclic product of the
// inputs.
Coeffs pointwise(const Coeffs& a, const Coeffs& b, uint64_t q) {
    Coeffs c(a.size());
    for (size_t i = 0; i < a.size(); ++i) c[i] = mulMod(a[i], b[i], q);
    return c;
}

using NttLevels = SimdLevelTest;

} // namespace

TEST_P(NttLevels, RoundTripReturnsTheInput) {
    for (const auto& p : kPrimes) {
        const NTT& ntt = transform(p.q);
        const Coeffs a = randomCoeffs(kN, p.q, 1);
        Coeffs b = a;
        ntt.computeForward<1>(b.data());
        // Without this check, a forward transform that left its input unchanged would still pass
        // the round trip.
        EXPECT_NE(a, b) << p.name;
        ntt.computeBackward<1>(b.data());
        EXPECT_EQ(a, b) << p.name;
    }
}

TEST_P(NttLevels, ForwardEvaluatesAtOddPowersOfPsiInBitReversedOrder) {
    for (const auto& p : kPrimes) {
        const NTT& ntt = transform(p.q);
        // The root table is in bit-reversed order, so psi itself sits at index bitReverse(1, 4096)
        // = 2048.
        EXPECT_EQ(ntt.getRoots()[bitReverse(1, kN)], p.psi) << p.name;

        Coeffs one(kN, 0), x(kN, 0);
        one[0] = 1;
        x[1] = 1;
        // The constant polynomial 1 takes the value 1 at every point.
        EXPECT_EQ(forward1(ntt, one), Coeffs(kN, 1)) << p.name;
        // Transforming X gives each slot's evaluation point itself, which fixes the output order
        // slot by slot.
        const Coeffs xHat = forward1(ntt, x);
        for (uint64_t j = 0; j < kN; ++j)
            ASSERT_EQ(xHat[j], powMod(p.psi, 2 * bitReverse(j, kN) + 1, p.q)) << p.name << " slot " << j;

        const Coeffs a = randomCoeffs(kN, p.q, 2);
        const Coeffs aHat = forward1(ntt, a);
        // Spot checks against direct evaluation at the first, last and middle slots and a few
        // between.
        for (uint64_t j : {0ULL, 1ULL, 2ULL, 7ULL, 8ULL, 1000ULL, 2048ULL, 4095ULL})
            EXPECT_EQ(aHat[j], evaluateAtSlot(a, p.psi, j, p.q)) << p.name << " slot " << j;
    }
}

TEST_P(NttLevels, PointwiseProductIsTheNegacyclicProduct) {
    for (const auto& p : kPrimes) {
        const NTT& ntt = transform(p.q);
        // b is drawn from [-8, 8] because negacyclicProduct reads b's entries as small signed
        // values.
        const Coeffs a = randomCoeffs(kN, p.q, 3), b = smallCoeffs(kN, p.q, 4);
        Coeffs c = pointwise(forward1(ntt, a), forward1(ntt, b), p.q);
        ntt.computeBackward<1>(c.data());
        EXPECT_EQ(c, negacyclicProduct(a, b, p.q)) << p.name;
    }
}

TEST_P(NttLevels, LazyVariantsStayInRangeAndAgreeModQ) {
    for (const auto& p : kPrimes) {
        const NTT& ntt = transform(p.q);
        const Coeffs a = randomCoeffs(kN, p.q, 5);
        // Inputs anywhere in [0, 4q) give the same transform.
        Coeffs lifted = a;
        // Adding 0 to 3 times q to each entry keeps the lifted inputs below 4q while leaving them
        // unchanged mod q.
        const Coeffs lifts = randomCoeffs(kN, 4, 6);
        for (uint64_t i = 0; i < kN; ++i) lifted[i] += lifts[i] * p.q;
        const Coeffs expected = forward1(ntt, a);
        EXPECT_EQ(forward1(ntt, lifted), expected) << p.name;

        // The template argument bounds the output range: R = 2 must stay below 2q and R = 4 below
        // 4q, and both must agree with the fully reduced result mod q.
        Coeffs r2 = lifted, r4 = lifted;
        ntt.computeForward<2>(r2.data());
        ntt.computeForward<4>(r4.data());
        for (uint64_t i = 0; i < kN; ++i) {
            ASSERT_LT(r2[i], 2 * p.q);
            ASSERT_LT(r4[i], 4 * p.q);
            ASSERT_EQ(r2[i] % p.q, expected[i]);
            ASSERT_EQ(r4[i] % p.q, expected[i]);
        }
        // Backward takes [0, 2q) and returns [0, 2q) for R = 2.
        Coeffs back = r2;
        ntt.computeBackward<2>(back.data());
        for (uint64_t i = 0; i < kN; ++i) {
            ASSERT_LT(back[i], 2 * p.q);
            ASSERT_EQ(back[i] % p.q, a[i]);
        }
    }
}

TEST_P(NttLevels, SparseForwardEqualsTheFullTransformOfTheZeroPaddedInput) {
    for (const auto& p : kPrimes) {
        const NTT& ntt = transform(p.q);
        // Sparse lengths from a single coefficient up to the full degree, where the sparse call is
        // the ordinary one.
        for (uint64_t k : {1ULL, 2ULL, 8ULL, 32ULL, 64ULL, 4096ULL}) {
            Coeffs padded = randomCoeffs(kN, p.q, 7 + k);
            Coeffs sparse = padded;
            std::fill(padded.begin() + k, padded.end(), 0);
            // Filling the tail with all ones means any read of it would change the result.
            std::fill(sparse.begin() + k, sparse.end(), ~0ULL); // never read
            // With a length k, only the first k entries are inputs, the rest count as zero, and
            // all 4096 outputs are written.
            ntt.computeForward<1>(sparse.data(), k);
            EXPECT_EQ(sparse, forward1(ntt, padded)) << p.name << " k = " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, NttLevels, testing::ValuesIn(kAllLevels), levelName);

// Every transform size the library builds (the sub-transforms of degree 4096 / dimension), lazy
// inputs over their whole range with the boundary values 0, q - 1, 2q - 1, 2q and the top.
TEST(NttKernels, VectorKernelsAreBitIdenticalToThePortableOne) {
    // With no vector level there is nothing to compare the portable kernel against.
    if (detail::simd::supported() == detail::simd::Level::Portable) GTEST_SKIP() << "no vector kernels";
    // Selects the level globally, then runs one of nine variants on a copy of a. Variants 0 to 2
    // are forward at R = 1, 2, 4, variants 3 and 4 are backward at R = 1, 2, and variants 5 to 8
    // are sparse forwards.
    auto run = [](detail::simd::Level level, const NTT& ntt, Coeffs a, int variant) {
        detail::simd::select(level);
        switch (variant) {
        case 0: ntt.computeForward<1>(a.data()); break;
        case 1: ntt.computeForward<2>(a.data()); break;
        case 2: ntt.computeForward<4>(a.data()); break;
        case 3: ntt.computeBackward<1>(a.data()); break;
        case 4: ntt.computeBackward<2>(a.data()); break;
        default: {
            // Sparse heads of 1, 2, 8 and 64 entries start at every first stage.
            const uint64_t heads[] = {1, 2, 8, 64};
            // Heads are capped at the degree. For k = 1, for example, every sparse variant takes a
            // head of 1.
            ntt.computeForward<4>(a.data(), std::min<uint64_t>(heads[variant - 5], ntt.getDegree()));
        }
        }
        return a;
    };
    for (const auto& p : kPrimes)
        for (uint64_t k = 1; k <= kN; k *= 2) {
            // A sub-transform of degree k from the degree-4096 root, as the library builds per
            // dimension.
            const NTT ntt(kN, p.q, k);
            for (int variant = 0; variant < 9; ++variant) {
                // Lazy inputs: [0, 4q) forward, [0, 2q) backward.
                const uint64_t top = (variant == 3 || variant == 4 ? 2 : 4) * p.q;
                Coeffs a = randomCoeffs(k, top, 10 + variant + k);
                const uint64_t edges[] = {0, p.q - 1, 2 * p.q - 1, 2 * p.q, top - 1, top - 1, 0, p.q};
                // The last up to eight entries get the boundary values, clamped below top. For a
                // backward variant top = 2q, so the edge 2q becomes 2q - 1.
                for (uint64_t i = 0; i < std::min<uint64_t>(k, 8); ++i) a[k - 1 - i] = std::min(edges[i], top - 1);
                // The portable kernel's result is the reference every vector level must match bit
                // for bit.
                const Coeffs expected = run(detail::simd::Level::Portable, ntt, a, variant);
                for (auto level : kAllLevels)
                    if (level != detail::simd::Level::Portable && level <= detail::simd::supported())
                        EXPECT_EQ(run(level, ntt, a, variant), expected)
                            << p.name << " k = " << k << " variant " << variant << " " << levelName({level, 0});
            }
        }
    // Restores the best level, since run leaves the last one it selected active.
    detail::simd::select(detail::simd::supported());
}

// A sub-transform of degree k must evaluate at powers of psi^(4096 / k). For k = 16 that is
// psi^256.
TEST(NttSubTransform, UsesTheMatchingPowerOfTheFullRoot) {
    for (const auto& p : kPrimes)
        for (uint64_t k : {1ULL, 2ULL, 16ULL, 128ULL}) {
            const NTT sub(kN, p.q, k);
            ASSERT_EQ(sub.getDegree(), k);
            const uint64_t root = powMod(p.psi, kN / k, p.q);
            Coeffs x(k, 0);
            // Transforming x = 5 + X checks every slot's point. For k = 1 only the constant 5
            // remains.
            x[0] = 5;
            if (k > 1) x[1] = 1;
            const Coeffs xHat = forward1(sub, x);
            for (uint64_t j = 0; j < k; ++j)
                EXPECT_EQ(xHat[j], evaluateAtSlot(x, root, j, p.q)) << p.name << " k = " << k;

            const Coeffs a = randomCoeffs(k, p.q, k), b = smallCoeffs(k, p.q, k + 1);
            Coeffs c = pointwise(forward1(sub, a), forward1(sub, b), p.q);
            sub.computeBackward<1>(c.data());
            EXPECT_EQ(c, negacyclicProduct(a, b, p.q)) << p.name << " k = " << k;
        }
}

// The cases are a degree that is not a power of two, k above N, k = 0, the composite 8193, a
// modulus above 2^62, and 97, whose q - 1 = 96 is not divisible by 8192.
TEST(NttConstruction, RefusesUnusableParameters) {
    const struct {
        uint64_t N, q, k;
        const char* message;
    } cases[] = {
        {3000, 0x3ffffffffbe0001, 3000,
         "[InvalidInputError] NTT degrees must be powers of two with k <= N, got N = 3000, k = 3000"},
        {4096, 0x3ffffffffbe0001, 8192,
         "[InvalidInputError] NTT degrees must be powers of two with k <= N, got N = 4096, k = 8192"},
        {4096, 0x3ffffffffbe0001, 0,
         "[InvalidInputError] NTT degrees must be powers of two with k <= N, got N = 4096, k = 0"},
        {4096, 8193, 4096, "[InvalidInputError] NTT modulus must be a prime below 2^62, got 8193"},
        {4096, 0x400000000001a001, 4096,
         "[InvalidInputError] NTT modulus must be a prime below 2^62, got 4611686018427494401"},
        {4096, 97, 4096, "[InvalidInputError] NTT modulus 97 has no primitive 8192-th root of unity"},
    };
    for (const auto& c : cases) {
        try {
            // Construction alone must throw; reaching the next line means the parameters were
            // accepted.
            NTT(c.N, c.q, c.k);
            ADD_FAILURE() << "accepted " << c.message;
        } catch (const InvalidInputError& e) {
            // Compares the whole message, so a change to its wording fails here.
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(NttConstruction, SparseLengthMustBeAPowerOfTwoWithinTheDegree) {
    // Uses P, the third prime.
    const NTT& ntt = transform(kPrimes[2].q);
    Coeffs a(kN, 0);
    // A length of 0, 48 (not a power of two) and 8192 (above the degree of 4096) must each throw.
    EXPECT_THROW(ntt.computeForward<1>(a.data(), 0), InvalidInputError);
    EXPECT_THROW(ntt.computeForward<1>(a.data(), 48), InvalidInputError);
    EXPECT_THROW(ntt.computeForward<1>(a.data(), 8192), InvalidInputError);
}
