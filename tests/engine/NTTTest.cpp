/*
 * Checks the negacyclic number-theoretic transform in deb::NTT. Construction must refuse
 * unsuitable degree and prime pairs, and the root tables must hold powers of psi in bit-reversed
 * order. The forward transform must evaluate the polynomial at odd powers of psi, the backward
 * transform must undo it exactly, and pointwise products must give the negacyclic product. The
 * parameterised tests run once per kernel level through the SimdLevelTest fixture. The agreement
 * test switches the global kernel with simd::select and sets it back to the best supported level
 * at the end. The template argument of computeForward and computeBackward fixes the bound on the
 * outputs: below q, 2q or 4q.
 */
#include "RandomResidues.hpp"

#include "core/SimdTestSupport.hpp"

#include "arith/Bits.hpp"
#include "arith/Modular.hpp"
#include "engine/NTT.hpp"
#include "engine/Presets.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zok::detail::mulModSlow;
using zok::detail::powMod;
using zok::detail::simd::Level;

// The first two primes of the IP0 preset, used as moduli throughout.
constexpr std::uint64_t kQ = deb::ZOK_IP0_PRIMES[0];
constexpr std::uint64_t kP = deb::ZOK_IP0_PRIMES[1];

// Runs each test once per kernel implementation available on this CPU.
using NttKernels = zok::test::SimdLevelTest;

// Each case must throw std::runtime_error with exactly the listed message. 97 fails because 97 - 1
// = 96 is not divisible by 2N = 8192. 3000 and 0 are not powers of two.
TEST(NTTConstruction, RefusesUnsuitableParameters) {
    struct Case {
        std::uint64_t degree, prime;
        const char* message;
    };
    const Case cases[] = {
        {4096, 97, "Not an NTT-friendly prime given."},
        {4, 9, "Not an NTT-friendly prime given."}, // 9 = 1 mod 8 but not prime
        {3000, 24001, "[NTT] degree must be a power of two."},
        {0, kQ, "[NTT] degree must be a power of two."},
    };
    for (const Case& c : cases) {
        try {
            deb::NTT ntt(c.degree, c.prime);
            // This line is reached only if the constructor returned, so a silent acceptance shows
            // up as a failure naming the pair.
            ADD_FAILURE() << "no exception for N=" << c.degree << " q=" << c.prime;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A modulus just above 2^62 is refused with std::invalid_argument, a different exception type
    // from the cases above.
    EXPECT_THROW(deb::NTT(16, (std::uint64_t{1} << 62) + 33), std::invalid_argument);
}

// 12289 - 1 = 12288 = 3 * 2^12, so 2N divides q - 1 for both N = 16 and N = 2048. Any r with r^N =
// -1 has order exactly 2N. The loop proves that no r from 2 up to psi - 1 has this property, so
// the constructor picks the smallest such root.
TEST(NTTConstruction, PsiIsTheSmallestPrimitiveRoot) {
    constexpr std::uint64_t q = 12289;
    for (std::uint64_t n : {16u, 2048u}) {
        const deb::NTT ntt(n, q);
        const std::uint64_t psi = ntt.get_forward_roots()[n / 2]; // bitrev(1) = N/2
        EXPECT_EQ(powMod(psi, n, q), q - 1);
        for (std::uint64_t r = 2; r < psi; ++r) {
            ASSERT_NE(powMod(r, n, q), q - 1) << "smaller root " << r << " for N=" << n;
        }
    }
}

TEST(NTTConstruction, TablesHoldPowersOfPsiInReadingOrder) {
    constexpr std::uint64_t n = 4096;
    const deb::NTT ntt(n, kQ);
    const auto& fwd = ntt.get_forward_roots();
    const auto& bwd = ntt.get_backward_roots();
    const std::uint64_t psi = fwd[n / 2];
    for (std::uint64_t j : {0u, 1u, 2u, 3u, 1000u, 4095u}) {
        // The index is bit-reversed in 12 bits because 4096 = 2^12. For example j = 1 lands at
        // index 2048.
        EXPECT_EQ(fwd[zok::detail::bitReverse(j, 12)], powMod(psi, j, kQ)) << "j=" << j;
    }
    EXPECT_EQ(bwd[0], 1u);
    // Group j of the backward stage with half-size t undoes group j of the forward stage.
    for (std::uint64_t t = 1; t <= n / 2; t *= 2) {
        const std::uint64_t m = n / (2 * t);
        for (std::uint64_t j = 0; j < m; ++j) {
            ASSERT_EQ(mulModSlow(bwd[n - n / t + 1 + j], fwd[m + j], kQ), 1u) << "t=" << t << " j=" << j;
        }
    }
    // The stored degree inverse must be N^-1 mod q, the final scaling step of the backward
    // transform.
    EXPECT_EQ(mulModSlow(ntt.get_degree_inverse(), n, kQ), 1u);
}

// Output slot i must equal the polynomial evaluated at psi^(2*bitrev(i)+1). The inner loop
// computes that value by Horner's rule from the highest coefficient down.
TEST_P(NttKernels, ForwardEvaluatesAtOddPowersOfPsiInBitReversedOrder) {
    for (std::uint64_t n : {16u, 64u}) {
        const deb::NTT ntt(n, kQ);
        const unsigned bits = std::countr_zero(n);
        const std::uint64_t psi = ntt.get_forward_roots()[n / 2];
        const auto coeffs = randomResidues(n, kQ, n);
        auto a = coeffs;
        ntt.computeForward<1>(a.data());
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint64_t point = powMod(psi, 2 * zok::detail::bitReverse(i, bits) + 1, kQ);
            std::uint64_t value = 0;
            for (std::uint64_t k = n; k-- > 0;) {
                value = (mulModSlow(value, point, kQ) + coeffs[k]) % kQ;
            }
            ASSERT_EQ(a[i], value) << "N=" << n << " i=" << i;
        }
    }
}

// The tiny cases are the smallest valid pairs: 2N = 4 divides 5 - 1, and 2N = 16 divides 17 - 1.
// The forward output with bound 1 must already be fully reduced below q before it is inverted.
TEST_P(NttKernels, BackwardUndoesForwardExactly) {
    struct Case {
        std::uint64_t degree, prime;
    };
    const Case cases[] = {{2, 5}, {8, 17}, {16, kQ}, {4096, kQ}, {4096, kP}, {4096, deb::ZOK_QF_PRIMES[0]}};
    for (const Case& c : cases) {
        const deb::NTT ntt(c.degree, c.prime);
        const auto original = randomResidues(c.degree, c.prime, c.degree + c.prime);
        auto a = original;
        ntt.computeForward<1>(a.data());
        for (auto x : a) {
            ASSERT_LT(x, c.prime);
        }
        ntt.computeBackward<1>(a.data());
        EXPECT_EQ(a, original) << "N=" << c.degree << " q=" << c.prime;
    }
}

// A round trip at the largest degree used in these tests.
TEST_P(NttKernels, RoundTripAtDegree65536WithASixtyBitPrime) {
    const std::uint64_t q = deb::FGb_PRIMES[29];
    const deb::NTT ntt(65536, q);
    const auto original = randomResidues(65536, q, 29);
    auto a = original;
    ntt.computeForward<1>(a.data());
    ntt.computeBackward<1>(a.data());
    EXPECT_EQ(a, original);
}

// Builds the reference product by schoolbook multiplication in O(n^2) mod X^n + 1. For i = 200 and
// j = 100, i + j = 300 wraps to slot 44 and the product is subtracted there.
TEST_P(NttKernels, PointwiseProductIsTheNegacyclicProduct) {
    constexpr std::uint64_t n = 256;
    for (std::uint64_t q : {kQ, kP}) {
        const deb::NTT ntt(n, q);
        auto a = randomResidues(n, q, 1);
        auto b = randomResidues(n, q, 2);
        std::vector<std::uint64_t> expected(n, 0);
        for (std::uint64_t i = 0; i < n; ++i) {
            for (std::uint64_t j = 0; j < n; ++j) {
                const std::uint64_t p = mulModSlow(a[i], b[j], q);
                std::uint64_t& slot = expected[(i + j) % n];
                // X^n = -1: products that wrap around change sign.
                slot = (i + j < n) ? (slot + p) % q : (slot + q - p) % q;
            }
        }
        ntt.computeForward<1>(a.data());
        ntt.computeForward<1>(b.data());
        for (std::uint64_t i = 0; i < n; ++i) {
            a[i] = mulModSlow(a[i], b[i], q);
        }
        ntt.computeBackward<1>(a.data());
        EXPECT_EQ(a, expected) << "q=" << q;
    }
}

// Instantiates every NttKernels test once per entry of kAllLevels, named by levelName.
INSTANTIATE_TEST_SUITE_P(AllKernels, NttKernels, ::testing::ValuesIn(zok::test::kAllLevels), zok::test::levelName);

// Lazy variants: the vector and portable kernels agree word for word over the
// whole admitted input range, and every output respects its bound.
TEST(NTTKernelAgreement, LazyOutputsMatchAcrossKernels) {
    // With only the portable kernel there is nothing to compare against.
    if (zok::detail::simd::supported() == Level::Portable) {
        GTEST_SKIP() << "CPU without vector kernels";
    }
    constexpr std::uint64_t n = 4096;
    const std::uint64_t q = deb::FGb_PRIMES[28];
    const deb::NTT ntt(n, q);
    // The kernel is selected globally before the copy is transformed, so the result reflects that
    // level alone.
    auto run = [&](Level level, auto transform, const std::vector<std::uint64_t>& input) {
        zok::detail::simd::select(level);
        auto a = input;
        transform(a.data());
        return a;
    };
    // The portable result on random inputs below input_bound is the reference. Each vector level
    // the CPU supports must match it word for word and keep every word below output_bound. Forward
    // kernels accept inputs below 4q and backward kernels below 2q.
    auto check = [&](auto transform, std::uint64_t input_bound, std::uint64_t output_bound, const char* name) {
        const auto input = randomResidues(n, input_bound, output_bound);
        const auto portable = run(Level::Portable, transform, input);
        for (const Level level : {Level::Avx2, Level::Avx512}) {
            if (level > zok::detail::simd::supported()) continue;
            const auto vector = run(level, transform, input);
            EXPECT_EQ(portable, vector) << name << " level " << static_cast<int>(level);
            for (auto x : vector) {
                ASSERT_LT(x, output_bound) << name;
            }
        }
    };
    check([&](std::uint64_t* a) { ntt.computeForward<4>(a); }, 4 * q, 4 * q, "forward<4>");
    check([&](std::uint64_t* a) { ntt.computeForward<2>(a); }, 4 * q, 2 * q, "forward<2>");
    check([&](std::uint64_t* a) { ntt.computeForward<1>(a); }, 4 * q, q, "forward<1>");
    check([&](std::uint64_t* a) { ntt.computeBackward<2>(a); }, 2 * q, 2 * q, "backward<2>");
    check([&](std::uint64_t* a) { ntt.computeBackward<1>(a); }, 2 * q, q, "backward<1>");
    // Restores the best supported level so that later tests do not run on whichever level was
    // selected last.
    zok::detail::simd::select(zok::detail::simd::supported());
}

} // namespace
