/*
 * Checks ContextImpl's per-prime arithmetic kernels against plain modular arithmetic, once for
 * each SIMD kernel level given by the SimdLevelTest parameter. One IP0 context in BLOCKED mode
 * with dimension 1024 is shared by every test. The PrimeSide table holds member pointers, so each
 * check loops over the Q and P versions of the same operation. It covers negation and addition,
 * multiplication and multiply-add, transform round trips and sparse or sub-transforms, shift
 * monomials, mod-up and mod-down between Q and P, and centred normalisation. Spans shorter than
 * 4096 must be refused.
 */
#include "arith/NttTestSupport.hpp"
#include "SimdTestSupport.hpp"

#include "core/ContextImpl.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

using namespace zok;
using namespace zok::test;
using detail::ContextImpl;

namespace {

constexpr uint64_t kN = 4096;

// Built on first use as a function-local static, so every test and every kernel level uses the
// same instance.
const ContextImpl& context() {
    static const auto ctx = detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, 1024, EvalMode::BLOCKED, {});
    return *ctx;
}

// The Q or P half of the context's interface, so each test covers both primes.
struct PrimeSide {
    const char* name;
    uint64_t q;
    void (ContextImpl::*negate)(span<unsigned long>) const;
    void (ContextImpl::*add)(span<const unsigned long>, span<const unsigned long>, span<unsigned long>) const;
    void (ContextImpl::*mult)(span<const unsigned long>, span<const unsigned long>, span<unsigned long>) const;
    // mad and madScalar both point to the madMod overloads; the member pointer type selects the
    // vector or the scalar one.
    void (ContextImpl::*mad)(span<const unsigned long>, span<const unsigned long>, span<unsigned long>) const;
    void (ContextImpl::*madScalar)(span<const unsigned long>, unsigned long, span<unsigned long>) const;
    void (ContextImpl::*ntt)(span<unsigned long>) const;
    void (ContextImpl::*intt)(span<unsigned long>) const;
    void (ContextImpl::*mini)(span<unsigned long>, unsigned long) const;
    void (ContextImpl::*shift)(unsigned long, span<const unsigned long>, span<unsigned long>) const;
};

// The q values are the moduli the expected results are reduced by. Entry 0 serves as Q and entry 1
// as P in the mod-up and mod-down tests.
const PrimeSide kSides[] = {
    {"Q", 0x3ffffffffbe0001, &ContextImpl::negateModQ, &ContextImpl::addModQ, &ContextImpl::multModQ,
     &ContextImpl::madModQ, &ContextImpl::madModQ, &ContextImpl::nttModQ, &ContextImpl::inttModQ,
     &ContextImpl::nttModQMini, &ContextImpl::shiftIndexQ},
    {"P", 0x7ffffffd20001, &ContextImpl::negateModP, &ContextImpl::addModP, &ContextImpl::multModP,
     &ContextImpl::madModP, &ContextImpl::madModP, &ContextImpl::nttModP, &ContextImpl::inttModP,
     &ContextImpl::nttModPMini, &ContextImpl::shiftIndexP},
};

// Maps a signed value with absolute value below q to its residue in [0, q). For example, -3 with q
// = 97 gives 94.
Coeffs signedToResidues(const std::vector<int64_t>& v, uint64_t q) {
    Coeffs r(v.size());
    for (size_t i = 0; i < v.size(); ++i) r[i] = v[i] < 0 ? q - uint64_t(-v[i]) : uint64_t(v[i]);
    return r;
}

using ContextArithmetic = SimdLevelTest;

} // namespace

// Adding the unreduced q from negation to zero must still give 0, so add accepts q as an input and
// fully reduces it. c starts at 7 to show that it is overwritten.
TEST_P(ContextArithmetic, NegateAndAdd) {
    const auto& ctx = context();
    for (const auto& s : kSides) {
        Coeffs zero(kN, 0), a(kN, 0);
        (ctx.*s.negate)(a);
        EXPECT_EQ(a, Coeffs(kN, s.q)) << s.name; // 0 becomes q, not 0
        Coeffs c(kN, 7);
        (ctx.*s.add)(a, zero, c);
        EXPECT_EQ(c, Coeffs(kN, 0)) << s.name;

        const Coeffs x = randomCoeffs(kN, s.q, 1), y = randomCoeffs(kN, s.q, 2);
        (ctx.*s.add)(x, y, c);
        for (uint64_t i = 0; i < kN; ++i) ASSERT_EQ(c[i], (x[i] + y[i]) % s.q) << s.name;
    }
}

TEST_P(ContextArithmetic, MultiplyAndMultiplyAddMatchExactArithmetic) {
    const auto& ctx = context();
    for (const auto& s : kSides) {
        Coeffs a = randomCoeffs(kN, s.q, 3), b = randomCoeffs(kN, s.q, 4), acc = randomCoeffs(kN, s.q, 5);
        // Extremes: (q - 1)^2 = 1 added to q - 1, zero, and one.
        a[0] = b[0] = acc[0] = s.q - 1;
        a[1] = 0;
        b[2] = 1;
        Coeffs product(kN), sum = acc, scalarSum = acc;
        (ctx.*s.mult)(a, b, product);
        (ctx.*s.mad)(a, b, sum);
        // q - 2 stands for -2, which puts the scalar path at the top of the range.
        const uint64_t scalar = s.q - 2;
        (ctx.*s.madScalar)(a, scalar, scalarSum);
        // (q - 1) * (q - 1) is congruent to 1.
        EXPECT_EQ(product[0], 1u);
        for (uint64_t i = 0; i < kN; ++i) {
            ASSERT_EQ(product[i], mulMod(a[i], b[i], s.q)) << s.name << " " << i;
            ASSERT_EQ(sum[i], (acc[i] + mulMod(a[i], b[i], s.q)) % s.q) << s.name << " " << i;
            ASSERT_EQ(scalarSum[i], (acc[i] + mulMod(a[i], scalar, s.q)) % s.q) << s.name << " " << i;
        }
        // Outputs may alias inputs; a scalar at or above q is reduced first.
        Coeffs aliased = a, reduced = acc;
        (ctx.*s.mult)(aliased, b, aliased);
        EXPECT_EQ(aliased, product);
        (ctx.*s.madScalar)(a, scalar + s.q, reduced);
        EXPECT_EQ(reduced, scalarSum);
    }
}

// A forward and inverse transform must give back the input exactly.
TEST_P(ContextArithmetic, TransformsRoundTripAndSparseFormsAgree) {
    const auto& ctx = context(); // dimension 1024: sub-transform of degree 4
    for (const auto& s : kSides) {
        const Coeffs a = randomCoeffs(kN, s.q, 6);
        Coeffs b = a;
        (ctx.*s.ntt)(b);
        (ctx.*s.intt)(b);
        EXPECT_EQ(b, a) << s.name;

        // A mini transform with count 32 on the whole array must equal a full transform of the
        // first 32 coefficients followed by zeros. The entries past 32 in sparse are therefore
        // ignored.
        Coeffs padded(kN, 0), sparse = a;
        std::copy(a.begin(), a.begin() + 32, padded.begin());
        (ctx.*s.ntt)(padded);
        (ctx.*s.mini)(sparse, 32);
        EXPECT_EQ(sparse, padded) << s.name;

        // With count 0 only the degree-4 sub-transform runs, since 4096 / 1024 = 4. It works on
        // the first four entries and leaves the other 4092 untouched.
        Coeffs head(a.begin(), a.begin() + 4), viaSub = a;
        detail::NTT(kN, s.q, 4).computeForward<1>(head.data());
        (ctx.*s.mini)(viaSub, 0);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), viaSub.begin())) << s.name;
        EXPECT_TRUE(std::equal(a.begin() + 4, a.end(), viaSub.begin() + 4)) << s.name;
    }
}

TEST_P(ContextArithmetic, ShiftIndexMultipliesByTheShiftMonomial) {
    const auto& ctx = context(); // pad rank 32, 128 shifts
    for (const auto& s : kSides) {
        const Coeffs a = randomCoeffs(kN, s.q, 7);
        Coeffs aHat = a;
        (ctx.*s.ntt)(aHat);
        for (uint64_t i : {0ULL, 5ULL, 127ULL, 128ULL + 5}) {
            // x^e a mod x^4096 + 1 in coefficient form: rotate and negate what wraps.
            const uint64_t e = (i % 128) * 32;
            Coeffs shifted(kN);
            // Coefficient j moves to j + e. If that passes 4096 it wraps with its sign flipped,
            // since x^4096 = -1, and 0 stays 0 rather than becoming q.
            for (uint64_t j = 0; j < kN; ++j) shifted[(j + e) % kN] = j + e < kN ? a[j] : (a[j] == 0 ? 0 : s.q - a[j]);
            (ctx.*s.ntt)(shifted);
            Coeffs c(kN);
            (ctx.*s.shift)(i, aHat, c);
            EXPECT_EQ(c, shifted) << s.name << " shift " << i;
        }
    }
    // The two-input shift must equal two one-input shifts by the same index.
    Coeffs aq = randomCoeffs(kN, kSides[0].q, 8), bq = randomCoeffs(kN, kSides[0].q, 9), c1(kN), d1(kN), c2(kN), d2(kN);
    ctx.shiftIndexQ(3, aq, bq, c1, d1);
    ctx.shiftIndexQ(3, aq, c2);
    ctx.shiftIndexQ(3, bq, d2);
    EXPECT_EQ(c1, c2);
    EXPECT_EQ(d1, d2);
}

// Signed values of size up to P/2 alternate in sign, with both extremes at indices 0 and 1. They
// are encoded mod Q and given in NTT form. modUp must produce NTT-form residues mod P that hold
// the same signed integers after the inverse transform.
TEST_P(ContextArithmetic, ModUpKeepsSmallSignedCoefficients) {
    const auto& ctx = context();
    const uint64_t Q = kSides[0].q, P = kSides[1].q;
    std::vector<int64_t> v(kN);
    const Coeffs magnitudes = randomCoeffs(kN, P / 2, 10);
    for (uint64_t i = 0; i < kN; ++i) v[i] = i % 2 ? int64_t(magnitudes[i]) : -int64_t(magnitudes[i]);
    v[0] = int64_t(P / 2);
    v[1] = -int64_t(P / 2);
    Coeffs a = signedToResidues(v, Q), c(kN);
    ctx.nttModQ(a);
    ctx.modUp(a, c);
    ctx.inttModP(c);
    EXPECT_EQ(c, signedToResidues(v, P));
}

TEST_P(ContextArithmetic, ModDownDividesByPWithRounding) {
    const auto& ctx = context();
    const uint64_t Q = kSides[0].q, P = kSides[1].q;
    // The value a P + e with |e| < P/2 lowers to a.
    const Coeffs a = randomCoeffs(kN, Q, 11);
    std::vector<int64_t> e(kN);
    const Coeffs magnitudes = randomCoeffs(kN, P / 2, 12);
    for (uint64_t i = 0; i < kN; ++i) e[i] = i % 3 ? int64_t(magnitudes[i]) : -int64_t(magnitudes[i]);
    const Coeffs eQ = signedToResidues(e, Q);
    Coeffs partQ(kN), partP = signedToResidues(e, P);
    // partQ holds a * P + e mod Q, and partP holds e mod P. modDown overwrites partQ with the
    // quotient a, still in NTT form.
    for (uint64_t i = 0; i < kN; ++i) partQ[i] = (mulMod(a[i], P % Q, Q) + eQ[i]) % Q;
    ctx.nttModQ(partQ);
    ctx.nttModP(partP);
    ctx.modDown(partQ, partP);
    Coeffs expected = a;
    ctx.nttModQ(expected);
    EXPECT_EQ(partQ, expected);

    // With e = 0: (a P mod Q, a P mod P = 0) lowers to a as well.
    Coeffs exactQ(kN), zeroP(kN, 0);
    for (uint64_t i = 0; i < kN; ++i) exactQ[i] = mulMod(a[i], P % Q, Q);
    ctx.nttModQ(exactQ);
    ctx.modDown(exactQ, zeroP);
    EXPECT_EQ(exactQ, expected);
}

// Each input in [0, f) is read as centred, with values above f/2 taken as negative, and is reduced
// into [0, g). For example, with f = 5 and g = 7, an input of 3 becomes -2, which is 5. The cases
// include f both above and below g.
TEST_P(ContextArithmetic, NormalizeReadsTheUpperHalfAsNegative) {
    const auto& ctx = context();
    for (const auto [f, g] :
         {std::pair<uint64_t, uint64_t>{1000003, 97}, {97, 1000003}, {101, 50}, {5, 7}, {1000, 3}}) {
        Coeffs a(kN), c(kN);
        for (uint64_t i = 0; i < kN; ++i) a[i] = i % f;
        // The last argument is floor(2^64 / g), computed in 128 bits because 2^64 does not fit in
        // 64.
        ctx.normalizeMod(a, c, f, g, static_cast<uint64_t>((static_cast<unsigned __int128>(1) << 64) / g));
        for (uint64_t i = 0; i < kN; ++i) {
            const int64_t centred = a[i] > f / 2 ? int64_t(a[i]) - int64_t(f) : int64_t(a[i]);
            const int64_t expected = ((centred % int64_t(g)) + int64_t(g)) % int64_t(g);
            ASSERT_EQ(c[i], uint64_t(expected)) << "f " << f << " g " << g << " a " << a[i];
        }
    }
}

// Runs every parameterised test once for each entry of kAllLevels, named by levelName.
INSTANTIATE_TEST_SUITE_P(AllKernels, ContextArithmetic, testing::ValuesIn(kAllLevels), levelName);

TEST(ContextSpans, ShortPolynomialsAreRefused) {
    const auto& ctx = context();
    Coeffs shortPoly(kN - 1, 0), full(kN, 0);
    try {
        ctx.nttModQ(shortPoly);
        ADD_FAILURE() << "short span accepted";
    } catch (const InvalidInputError& e) {
        // The message gives both the required and the actual coefficient count.
        EXPECT_STREQ(e.what(), "[InvalidInputError] Polynomial needs 4096 coefficients, got 4095");
    }
    EXPECT_THROW(ctx.multModP(full, shortPoly, full), InvalidInputError);
    EXPECT_THROW(ctx.modDown(full, shortPoly), InvalidInputError);
    EXPECT_THROW(ctx.shiftIndexQ(1, full, full, full, shortPoly), InvalidInputError);
    // The sub-transform needs only its own degree.
    Coeffs four = {1, 0, 0, 0};
    // The transform of the delta at index 0 is all ones.
    ctx.nttModQMini(four, 0);
    EXPECT_EQ(four, Coeffs(4, 1));

    const auto flat = detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, 100, EvalMode::FLAT, {});
    EXPECT_THROW(flat->nttModQMini(full, 0), NotSupportedError); // 4096 / 100 is no power of two
}
