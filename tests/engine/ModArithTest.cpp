/*
 * Tests deb::ModArith, element-wise arithmetic modulo q with the NTT disabled. Each result is
 * compared with exact 128-bit arithmetic or mulModSlow, over moduli from 2 up to 2^61 - 1.
 * Coverage includes constructor checks, the pointer-vector overloads that throw, plain and
 * accumulating products, constant operations whose lazy outputs may lie in [0, 2q), lifting
 * between moduli, inner products, monomial products, conjugate inversion and makeInteger.
 */
#include "RandomResidues.hpp"

#include "engine/ModArith.hpp"
#include "engine/Presets.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using deb::ModArith;
using zok::detail::mulModSlow;
using u128 = unsigned __int128;

// Default vector length for most tests and for the ModArith degree.
constexpr unsigned kDegree = 64;
constexpr std::uint64_t kQ = deb::ZOK_IP0_PRIMES[0]; // 58 bits
constexpr std::uint64_t kP = deb::ZOK_IP0_PRIMES[1]; // 51 bits

// Moduli across the supported range; arithmetic does not need an NTT.
const std::uint64_t kModuli[] = {2, 3, 97, 0x3ffffe80001, kP, kQ, deb::FGb_PRIMES[29], (std::uint64_t{1} << 61) - 1};

// Seeded values below bound, so every run sees the same inputs.
std::vector<std::uint64_t> randomBelow(std::uint64_t bound, std::uint64_t seed, std::size_t n = kDegree) {
    return randomResidues(n, bound, seed);
}

// Reads x above from / 2 as the negative value x - from, then reduces its magnitude modulo to and
// negates the result. For example, with from 195 and to 97, x = 100 gives magnitude 95 and result
// 2, since -95 is 2 modulo 97. x = from / 2 counts as positive.
std::uint64_t centredLift(std::uint64_t x, std::uint64_t from, std::uint64_t to) {
    const bool negative = x > from / 2;
    const std::uint64_t magnitude = negative ? from - x : x;
    const std::uint64_t reduced = magnitude % to;
    return negative && reduced != 0 ? to - reduced : reduced;
}

// NTT type 2 throws std::runtime_error. Moduli 0, 1 and 2^61, and degree 0, throw
// std::invalid_argument. NTT_NONE leaves get_ntt null, while omitting the type builds an NTT of
// the given degree.
TEST(ModArith, ConstructorRefusesUnsupportedInput) {
    try {
        ModArith bad(kDegree, kQ, static_cast<deb::NttType>(2));
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "[ModArith] Not supported NTT type");
    }
    EXPECT_THROW(ModArith(kDegree, 0, deb::NTT_NONE), std::invalid_argument);
    EXPECT_THROW(ModArith(kDegree, 1, deb::NTT_NONE), std::invalid_argument);
    EXPECT_THROW(ModArith(kDegree, std::uint64_t{1} << 61, deb::NTT_NONE), std::invalid_argument);
    EXPECT_THROW(ModArith(0, kQ, deb::NTT_NONE), std::invalid_argument);
    EXPECT_EQ(ModArith(kDegree, kQ, deb::NTT_NONE).get_ntt(), nullptr);
    EXPECT_EQ(ModArith(4096, kQ).get_ntt()->get_degree(), 4096u);
}

TEST(ModArith, PointerVectorFormsAreRefused) {
    const ModArith arith(kDegree, kQ, deb::NTT_NONE);
    std::vector<std::uint64_t*> out;
    std::vector<const std::uint64_t*> in;
    // Returns the what() text, or "no exception" if the call returned.
    auto message = [](auto call) {
        try {
            call();
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    // All four vector-of-pointer overloads must throw with their own message.
    EXPECT_EQ(message([&] { arith.mulAddVector(out, in, in); }),
              "[ModArith] mulAddVector with vector of pointers is not implemented");
    EXPECT_EQ(message([&] { arith.mulVector(out, in, in); }),
              "[ModArith] mulVector with vector of pointers is not implemented");
    EXPECT_EQ(message([&] { arith.frobeniusAndMulAddVector(out, in, in, 5); }),
              "[ModArith] frobeniusAndMulAddVector with vector of pointers is not implemented");
    EXPECT_EQ(message([&] { arith.frobeniusAndMulVector(out, in, in, 5); }),
              "[ModArith] frobeniusAndMulVector with vector of pointers is not implemented");
}

// For every modulus, a and b come from different seeds.
TEST(ModArith, ElementwiseOperationsMatchExactArithmetic) {
    for (std::uint64_t q : kModuli) {
        SCOPED_TRACE(q);
        const ModArith arith(kDegree, q, deb::NTT_NONE);
        const auto a = randomBelow(q, q);
        const auto b = randomBelow(q, q + 1);
        std::vector<std::uint64_t> out(kDegree), out2(kDegree), out3(kDegree);

        arith.addVector(out.data(), a.data(), b.data(), kDegree);
        arith.subVector(out2.data(), a.data(), b.data(), kDegree);
        arith.mulVector(out3.data(), a.data(), b.data(), kDegree);
        for (unsigned i = 0; i < kDegree; ++i) {
            ASSERT_EQ(out[i], (u128{a[i]} + b[i]) % q);
            // Subtraction is checked as a + q - b, so a negative difference wraps into [0, q).
            ASSERT_EQ(out2[i], (u128{a[i]} + q - b[i]) % q);
            ASSERT_EQ(out3[i], mulModSlow(a[i], b[i], q));
        }

        // Accumulating forms, with the output aliasing an input.
        auto acc = b;
        // Computes acc += a * acc with the output aliasing the second factor, so the product must
        // use the old acc. The expected value is b + a * b.
        arith.mulAddVector(acc.data(), a.data(), acc.data());
        auto acc0 = a, acc1 = b;
        // Shares the first factor between two accumulators: acc0 += a * b and acc1 += a * a.
        arith.mulAddVector(acc0.data(), acc1.data(), a.data(), b.data(), a.data());
        // Writes two products of a: out = a * b and out2 = a * a.
        arith.mulVector(out.data(), out2.data(), a.data(), b.data(), a.data());
        auto diff = b;
        // diff aliases the subtrahend's base: diff = b - a * b, wrapped into [0, q).
        arith.mulSubVector(diff.data(), diff.data(), a.data(), b.data(), kDegree);
        for (unsigned i = 0; i < kDegree; ++i) {
            ASSERT_EQ(acc[i], (b[i] + mulModSlow(a[i], b[i], q)) % q);
            ASSERT_EQ(diff[i], (u128{b[i]} + q - mulModSlow(a[i], b[i], q)) % q);
            ASSERT_EQ(acc0[i], (a[i] + mulModSlow(b[i], a[i], q)) % q);
            ASSERT_EQ(acc1[i], (b[i] + mulModSlow(a[i], a[i], q)) % q);
            ASSERT_EQ(out[i], mulModSlow(b[i], a[i], q));
            ASSERT_EQ(out2[i], mulModSlow(a[i], a[i], q));
        }

        const auto a1 = randomBelow(q, 7), b1 = randomBelow(q, 8);
        std::vector<std::uint64_t> d0(kDegree), d1(kDegree), d2(kDegree);
        // d2 gets the product a * b and d1 gets a1 * b1. d0 gets the cross terms a * b1 + a1 * b.
        arith.tensorVector(d0.data(), d1.data(), d2.data(), a.data(), a1.data(), b.data(), b1.data());
        for (unsigned i = 0; i < kDegree; ++i) {
            ASSERT_EQ(d1[i], mulModSlow(a1[i], b1[i], q));
            ASSERT_EQ(d2[i], mulModSlow(a[i], b[i], q));
            ASSERT_EQ(d0[i], (u128{mulModSlow(a[i], b1[i], q)} + mulModSlow(a1[i], b[i], q)) % q);
        }
    }
}

// Each constant is tried raw, including q and the all-ones word, and the expected values use c
// reduced modulo q. constAdd and the <1> forms must give exact results in [0, q). The <2> forms
// may leave any value below 2q with the right remainder.
TEST(ModArith, ConstantOperationsReduceTheConstantAndRespectTheirBounds) {
    for (std::uint64_t q : kModuli) {
        SCOPED_TRACE(q);
        const ModArith arith(kDegree, q, deb::NTT_NONE);
        const auto a = randomBelow(q, 3);
        const auto b = randomBelow(q, 4);
        const auto wide = randomBelow(~std::uint64_t{0}, 5); // constMult takes any 64-bit input
        for (std::uint64_t c : {std::uint64_t{0}, std::uint64_t{1}, q - 1, q, ~std::uint64_t{0}}) {
            const std::uint64_t cr = c % q;
            std::vector<std::uint64_t> sum(kDegree), prod1(kDegree), prod2(kDegree), sub1(kDegree), sub2(kDegree);
            arith.constAdd(a.data(), c, sum.data(), kDegree);
            arith.constMult<1>(wide.data(), c, prod1.data(), kDegree);
            arith.constMult<2>(wide.data(), c, prod2.data(), kDegree);
            arith.subAndConstMult<1>(a.data(), b.data(), c, sub1.data(), kDegree);
            arith.subAndConstMult<2>(a.data(), b.data(), c, sub2.data(), kDegree);
            for (unsigned i = 0; i < kDegree; ++i) {
                const std::uint64_t product = mulModSlow(wide[i] % q, cr, q);
                const std::uint64_t diff_product = mulModSlow((u128{a[i]} + q - b[i]) % q, cr, q);
                ASSERT_EQ(sum[i], (u128{a[i]} + cr) % q);
                ASSERT_EQ(prod1[i], product);
                ASSERT_LT(prod2[i], 2 * q);
                ASSERT_EQ(prod2[i] % q, product);
                ASSERT_EQ(sub1[i], diff_product);
                ASSERT_LT(sub2[i], 2 * q);
                ASSERT_EQ(sub2[i] % q, diff_product);
            }
        }
    }
}

TEST(ModArith, LiftsBetweenModuliAsCentredIntegers) {
    struct Case {
        std::uint64_t from, to;
    };
    // Upwards (q > p/2), downwards (q far below p) and the boundary q = floor(p/2).
    const Case cases[] = {{kP, kQ}, {kQ, kP}, {kQ, 0x3ffffe80001}, {2 * 97 + 1, 97}, {2 * 97, 97}, {97, 97}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        const ModArith arith(kDegree, c.to, deb::NTT_NONE);
        auto src = randomBelow(c.from, c.from);
        // Forces the boundary: from / 2 stays positive, while from / 2 + 1 is read as negative.
        src[3] = c.from / 2;
        src[4] = c.from / 2 + 1;
        std::vector<std::uint64_t> lifted(kDegree);
        arith.normalizeModVector(lifted.data(), src.data(), c.from, kDegree);
        // normalizeModAndConstMult<false> writes lifted * constant. <true> adds that product to
        // the output. Since accumulated starts as a copy of scaled, it must hold twice the product
        // modulo to. Both results may lie anywhere in [0, 2 * to).
        const std::uint64_t constant = c.to - 2;
        std::vector<std::uint64_t> scaled(kDegree);
        arith.normalizeModAndConstMult<false>(src.data(), constant, c.from, scaled.data());
        auto accumulated = scaled;
        arith.normalizeModAndConstMult<true>(src.data(), constant, c.from, accumulated.data());
        for (unsigned i = 0; i < kDegree; ++i) {
            const std::uint64_t expected = centredLift(src[i], c.from, c.to);
            const std::uint64_t expected_scaled = mulModSlow(expected, constant, c.to);
            ASSERT_EQ(lifted[i], expected) << "x=" << src[i];
            ASSERT_LT(scaled[i], 2 * c.to);
            ASSERT_EQ(scaled[i] % c.to, expected_scaled);
            ASSERT_LT(accumulated[i], 2 * c.to);
            ASSERT_EQ(accumulated[i] % c.to, (2 * u128{expected_scaled}) % c.to);
        }
    }
}

TEST(ModArith, InnerProductSurvivesManyWrapArounds) {
    for (std::uint64_t q : {kQ, deb::FGb_PRIMES[29], (std::uint64_t{1} << 61) - 1}) {
        const ModArith arith(4096, q, deb::NTT_NONE);
        // All entries q - 1: the lazy terms sum far past 2^64.
        std::vector<std::uint64_t> a(4096, q - 1), b(4096, q - 1);
        std::uint64_t out = 0;
        arith.innerProduct(a.data(), b.data(), &out, a.size());
        // Each product (q - 1)^2 is 1 modulo q, so 4096 of them sum to 4096 modulo q.
        EXPECT_EQ(out, 4096 % q);
        a = randomBelow(q, 11, 4096);
        b = randomBelow(q, 12, 4096);
        u128 expected = 0;
        for (unsigned i = 0; i < a.size(); ++i) {
            // The reference reduces after every term, so it never overflows.
            expected = (expected + mulModSlow(a[i], b[i], q)) % q;
        }
        arith.innerProduct(a.data(), b.data(), &out, a.size());
        EXPECT_EQ(out, static_cast<std::uint64_t>(expected));
    }
}

TEST(ModArith, IsZeroChecksEveryEntry) {
    const ModArith arith(kDegree, kQ, deb::NTT_NONE);
    std::vector<std::uint64_t> v(kDegree, 0);
    EXPECT_TRUE(arith.isZero(v.data()));
    // Only the last entry is set, so every entry must be checked.
    v[kDegree - 1] = 1;
    EXPECT_FALSE(arith.isZero(v.data()));
}

// Multiplies by X^k in the ring where X^n = -1, for k from -n to n. With k = 3, entries shift up
// by 3, and 6, 7, 8 wrap to the front negated. With k = -3, the first three wrap to the end
// negated. A zero entry stays 0 rather than becoming 97.
TEST(ModArith, MonomialProductRotatesAndNegates) {
    constexpr std::uint64_t n = 8;
    const ModArith arith(n, 97, deb::NTT_NONE);
    const std::vector<std::uint64_t> src = {1, 2, 0, 4, 5, 6, 7, 8};
    struct Case {
        std::int64_t k;
        std::vector<std::uint64_t> expected;
    };
    const Case cases[] = {
        {0, src},
        {3, {97 - 6, 97 - 7, 97 - 8, 1, 2, 0, 4, 5}},
        {-3, {4, 5, 6, 7, 8, 97 - 1, 97 - 2, 0}},
        {8, {97 - 1, 97 - 2, 0, 97 - 4, 97 - 5, 97 - 6, 97 - 7, 97 - 8}}, // X^n = -1; zero stays 0
        {-8, {97 - 1, 97 - 2, 0, 97 - 4, 97 - 5, 97 - 6, 97 - 7, 97 - 8}},
    };
    for (const Case& c : cases) {
        // dst starts at 99, so any position left unwritten shows up.
        std::vector<std::uint64_t> dst(n, 99);
        arith.multMonomial(src.data(), dst.data(), n, c.k);
        EXPECT_EQ(dst, c.expected) << "k=" << c.k;
        auto in_place = src;
        // The in-place call must match the result into a separate buffer.
        arith.multMonomial(in_place.data(), in_place.data(), n, c.k);
        EXPECT_EQ(in_place, c.expected) << "in place, k=" << c.k;
    }
    std::vector<std::uint64_t> dst(n);
    // |k| = 9 exceeds n and throws.
    EXPECT_THROW(arith.multMonomial(src.data(), dst.data(), n, 9), std::invalid_argument);
    EXPECT_THROW(arith.multMonomial(src.data(), dst.data(), n, -9), std::invalid_argument);
}

TEST(ModArith, ConjugateInvertIsXToTheAOfTheReversedPolynomial) {
    constexpr std::uint64_t n = 8;
    const ModArith arith(n, 97, deb::NTT_NONE);
    std::vector<std::uint64_t> one_plus_x(n, 0);
    one_plus_x[0] = one_plus_x[1] = 1;
    std::vector<std::uint64_t> dst(n);
    // 1 + X^-1 is 1 - X^7, giving 1 at index 0 and 96 at index 7.
    arith.conjugateInvert(one_plus_x.data(), dst.data(), n, 0);
    EXPECT_EQ(dst, (std::vector<std::uint64_t>{1, 0, 0, 0, 0, 0, 0, 96}));

    // X^a * src(X^-1) = X^a * sum_i src[i] X^-i, with X^-i = -X^(n-i).
    const std::vector<std::uint64_t> src = {1, 2, 3, 0, 5, 6, 7, 8};
    for (std::uint64_t a = 0; a < n; ++a) {
        std::vector<std::uint64_t> expected(n, 0);
        for (std::uint64_t i = 0; i < n; ++i) {
            const bool wraps = i > a;
            // For a = 2 and i = 5, index 5 lands at 8 + 2 - 5 = 5 negated, while i = 1 lands at 1
            // unchanged.
            expected[wraps ? n + a - i : a - i] = wraps && src[i] != 0 ? 97 - src[i] : src[i];
        }
        auto in_place = src;
        arith.conjugateInvert(in_place.data(), in_place.data(), n, a);
        EXPECT_EQ(in_place, expected) << "a=" << a;
    }
    // a must be below n; a = n throws.
    EXPECT_THROW(arith.conjugateInvert(src.data(), dst.data(), n, n), std::invalid_argument);
}

TEST(ModArith, MakeIntegerTruncatesAndReducesWideValues) {
    const ModArith arith(kDegree, kQ, deb::NTT_NONE);
    // Truncates x * 2^e toward zero and reduces it modulo q. A negative value maps to q minus its
    // magnitude modulo q, so -2.9 gives q - 2, and 0.75 with e = 2 gives 3.
    EXPECT_EQ(arith.makeInteger(2.9, 0), 2u);
    EXPECT_EQ(arith.makeInteger(-2.9, 0), kQ - 2);
    EXPECT_EQ(arith.makeInteger(0.75, 2), 3u);
    // -(q - 1) truncates to magnitude q - 1, and q - (q - 1) = 1.
    EXPECT_EQ(arith.makeInteger(-static_cast<double>(kQ - 1), 0), 1u);
    // A negative value whose magnitude is a multiple of q gives q itself.
    const ModArith small(kDegree, 97, deb::NTT_NONE);
    EXPECT_EQ(small.makeInteger(-97.0 * 3, 5), 97u);
    // Values above 2^64 fold their high word.
    const double big = 0x1p100 * 1.5;
    const u128 exact = static_cast<u128>(big);
    EXPECT_EQ(arith.makeInteger(big, 0), static_cast<std::uint64_t>(exact % kQ));
    EXPECT_EQ(arith.makeInteger(-big, 0), kQ - static_cast<std::uint64_t>(exact % kQ));
    // e = 127 still fits 128 bits, but e = 128, infinity and NaN each throw std::overflow_error.
    EXPECT_EQ(arith.makeInteger(1.0, 127), static_cast<std::uint64_t>((u128{1} << 127) % kQ));
    EXPECT_THROW(arith.makeInteger(1.0, 128), std::overflow_error);
    EXPECT_THROW(arith.makeInteger(std::numeric_limits<double>::infinity(), 0), std::overflow_error);
    EXPECT_THROW(arith.makeInteger(std::numeric_limits<double>::quiet_NaN(), 0), std::overflow_error);
}

} // namespace
