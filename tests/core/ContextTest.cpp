/*
 * Tests how contexts are built: the layout values that follow from the eval mode and dimension,
 * and the Barrett and NTT constants computed from the primes against the parameter tables. It also
 * checks that copied handles share one implementation, the dimension series of multi-contexts, and
 * the order and text of construction errors. The shift kernels and the RUNTIME constructor with
 * explicit primes are covered too. impl() reaches the ContextImpl behind a public Context so its
 * internals can be read.
 */
#include "arith/NttTestSupport.hpp"

#include "core/ContextImpl.hpp"

#include <zok/Context.hpp>
#include <zok/Error.hpp>

#include <gtest/gtest.h>

using namespace zok;
using namespace zok::test;

namespace {

// getImpl's result is dereferenced twice to reach the implementation.
const detail::ContextImpl& impl(const Context& c) { return **getImpl(c); }

// Passes only if call throws Error with exactly this message. An exception of any other type
// escapes and fails the test, and a call that returns is reported as a failure.
template <typename Error>
void expectError(const std::function<void()>& call, const char* what) {
    try {
        call();
        ADD_FAILURE() << "nothing thrown, expected " << what;
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), what);
    }
}

} // namespace

TEST(ContextLayout, FollowsModeAndDimension) {
    // In these rows the pad rank times the shift count is 4096; for example, pad rank 32 gives 128
    // shifts and pad rank 128 gives 32. FLAT_SHARED_A reports a show dimension of 0, and QF1 uses
    // the QF0 parameter table.
    const struct {
        ParameterPreset preset;
        EvalMode mode;
        unsigned long dim;
        uint32_t rank, padRank, shiftCount, showDim;
        uint64_t subDegree; // 0: no sub-transform (4096 / dim is not a power of two)
    } cases[] = {
        {ParameterPreset::QF1, EvalMode::BLOCKED, 1024, 32, 32, 128, 1024, 4},
        {ParameterPreset::IP0, EvalMode::BLOCKED, 4096, 64, 64, 64, 4096, 1},
        {ParameterPreset::IP0, EvalMode::BLOCKED, 1000, 32, 32, 128, 1000, 4},
        {ParameterPreset::QF0, EvalMode::BLOCKED_SHARED_A, 2048, 32, 32, 128, 2048, 2},
        {ParameterPreset::IP0, EvalMode::BLOCKED_SHARED_A, 3, 32, 32, 128, 3, 0},
        {ParameterPreset::IP0, EvalMode::FLAT, 100, 100, 128, 32, 100, 0},
        {ParameterPreset::IP0, EvalMode::FLAT_SHARED_A, 100, 100, 128, 32, 0, 0},
        {ParameterPreset::IP0, EvalMode::MM, 256, 256, 256, 16, 256, 16},
        {ParameterPreset::QF0, EvalMode::FLAT, 4096, 4096, 4096, 1, 4096, 1},
    };
    for (const auto& c : cases) {
        const Context ctx = makeContext(c.preset, DeviceType::CPU, c.dim, c.mode, {});
        const auto& in = impl(ctx);
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " dim " << c.dim);
        EXPECT_EQ(getRank(ctx), c.rank);
        EXPECT_EQ(in.getPadRank(), c.padRank);
        EXPECT_EQ(ctx.getPadRank(), double(c.padRank));
        EXPECT_EQ(in.getShiftCount(), c.shiftCount);
        EXPECT_EQ(ctx.getShowDim(), c.showDim);
        EXPECT_EQ(ctx.getEvalMode(), c.mode);
        EXPECT_EQ(ctx.getDeviceType(), DeviceType::CPU);
        EXPECT_EQ(ctx.getScaleFactor(), 25.0);
        EXPECT_EQ(in.getSubNttQ().getDegree(), c.subDegree);
        EXPECT_EQ(in.getSubNttP().getDegree(), c.subDegree);
        EXPECT_EQ(in.getParam()->getPreset(),
                  c.preset == ParameterPreset::IP0 ? ParameterPreset::IP0 : ParameterPreset::QF0);
        const auto& param = *in.getParam();
        EXPECT_EQ(in.getBarrettQ().twoTo64Shoup, param.getTwoTo64ShoupQ());
        EXPECT_EQ(in.getBarrettP().ratio, param.getBarrRatioP());
    }
}

// The Barrett constants that the context computes must equal those stored in the parameter table
// for IP0, QF0 and QF1. Index 2048 of the root table must also hold the table's psi.
TEST(ContextConstants, ComputedFromThePrimesTheyEqualThePublishedTables) {
    for (const ParameterPreset preset : {ParameterPreset::IP0, ParameterPreset::QF0, ParameterPreset::QF1}) {
        const Context ctx = makeContext(preset, DeviceType::CPU, 64, EvalMode::FLAT, {});
        const auto& in = impl(ctx);
        const auto& table = *in.getParam();
        const struct {
            const char* name;
            const detail::BarrettConstants& computed;
            const detail::NTT& ntt;
            detail::BarrettConstants published;
            uint64_t psi, degreeInverse;
        } sides[] = {
            {"Q",
             in.getBarrettQ(),
             in.getNttQ(),
             {table.getPrimeQ(), table.getTwoPrimeQ(), table.getTwoTo64Q(), table.getTwoTo64ShoupQ(),
              table.getBarrRatioQ()},
             table.getPsiQ(),
             table.getInvDegreeQ()},
            {"P",
             in.getBarrettP(),
             in.getNttP(),
             {table.getPrimeP(), table.getTwoPrimeP(), table.getTwoTo64P(), table.getTwoTo64ShoupP(),
              table.getBarrRatioP()},
             table.getPsiP(),
             table.getInvDegreeP()},
        };
        for (const auto& s : sides) {
            SCOPED_TRACE(testing::Message() << "preset " << int(preset) << " prime " << s.name);
            EXPECT_EQ(s.computed.q, s.published.q);
            EXPECT_EQ(s.computed.twoQ, s.published.twoQ);
            EXPECT_EQ(s.computed.twoTo64, s.published.twoTo64);
            EXPECT_EQ(s.computed.twoTo64Shoup, s.published.twoTo64Shoup);
            EXPECT_EQ(s.computed.ratio, s.published.ratio);
            EXPECT_EQ(s.ntt.getRoots()[2048], s.psi);
            EXPECT_EQ(s.ntt.getDegreeInverse(), s.degreeInverse);
        }
    }
}

// A copied Context refers to the same implementation object and does not build a new one.
TEST(ContextLayout, HandlesShareOneContext) {
    const Context a = makeContext(ParameterPreset::IP0, DeviceType::CPU, 128, EvalMode::FLAT, 3);
    const Context b = a;
    EXPECT_EQ(*getImpl(a), *getImpl(b));
}

// The eight show dimensions are 32 << i, from 32 to 4096. BLOCKED keeps rank 32 except at 4096,
// where it is 64. FLAT_SHARED_A takes the rank from the dimension and reports a show dimension of
// 0.
TEST(ContextLayout, MultiContextCoversTheEightStandardDimensions) {
    const auto contexts = makeMultiContext(ParameterPreset::IP0, DeviceType::CPU, EvalMode::BLOCKED, {});
    ASSERT_EQ(contexts.size(), 8u);
    for (size_t i = 0; i < contexts.size(); ++i) {
        EXPECT_EQ(contexts[i].getShowDim(), 32u << i);
        EXPECT_EQ(getRank(contexts[i]), i == 7 ? 64u : 32u);
    }
    const auto shared = makeMultiContext(ParameterPreset::QF0, DeviceType::CPU, EvalMode::FLAT_SHARED_A, {});
    for (size_t i = 0; i < shared.size(); ++i) {
        EXPECT_EQ(shared[i].getShowDim(), 0u);
        EXPECT_EQ(getRank(shared[i]), 32u << i);
    }
}

TEST(ContextErrors, RefusalsAndTheirMessages) {
    const char* gpu = "[NotSupportedError] Unable to set device type to GPU with current build configuration";
    expectError<NotSupportedError>([] { makeContext(ParameterPreset::QF0, DeviceType::GPU, 128, EvalMode::FLAT, 0); },
                                   gpu);
    // The device is checked before anything else.
    expectError<NotSupportedError>([] { makeContext(ParameterPreset(3), DeviceType::GPU, 0, EvalMode(9), {}); }, gpu);
    expectError<NotSupportedError>([] { makeContext(ParameterPreset(3), DeviceType::CPU, 128, EvalMode::FLAT, {}); },
                                   "[NotSupportedError] Not supported preset type!");
    expectError<NotSupportedError>(
        [] { makeContext(ParameterPreset::RUNTIME, DeviceType::CPU, 128, EvalMode::FLAT, {}); },
        "[NotSupportedError] Not supported preset type!");
    expectError<NotSupportedError>([] { makeContext(ParameterPreset::IP0, DeviceType::CPU, 128, EvalMode(5), {}); },
                                   "[NotSupportedError] Not supported eval mode!");
    // The dimension must lie in 1..4096, so both 0 and 4097 fail.
    expectError<InvalidInputError>([] { makeContext(ParameterPreset::IP0, DeviceType::CPU, 0, EvalMode::FLAT, {}); },
                                   "[InvalidInputError] Invalid dimension 0: it must lie between 1 and 4096");
    expectError<InvalidInputError>(
        [] { makeContext(ParameterPreset::IP0, DeviceType::CPU, 4097, EvalMode::BLOCKED, {}); },
        "[InvalidInputError] Invalid dimension 4097: it must lie between 1 and 4096");
    expectError<NotSupportedError>([] { makeMultiContext(ParameterPreset(4), DeviceType::CPU, EvalMode::FLAT, {}); },
                                   "[NotSupportedError] Not supported preset type!");
    expectError<NotSupportedError>([] { makeMultiContext(ParameterPreset::IP0, DeviceType::GPU, EvalMode::FLAT, {}); },
                                   gpu);
}

TEST(ContextShift, MultipliesByTheTransformsOfTheShiftMonomials) {
    // Rank 1 has 4096 shifts, rank 100 (pad rank 128) 32; indices wrap at the shift count.
    for (const unsigned long dim : {1UL, 100UL}) {
        const Context ctx = makeContext(ParameterPreset::QF0, DeviceType::CPU, dim, EvalMode::FLAT, {});
        const auto& in = impl(ctx);
        const uint64_t pad = in.getPadRank(), count = in.getShiftCount();
        using Shift =
            void (detail::ContextImpl::*)(unsigned long, span<const unsigned long>, span<unsigned long>) const;
        for (const auto& [shift, ntt] : {std::pair{Shift{&detail::ContextImpl::shiftIndexQ}, &in.getNttQ()},
                                         std::pair{Shift{&detail::ContextImpl::shiftIndexP}, &in.getNttP()}}) {
            const uint64_t q = ntt->getPrime();
            const Coeffs a = zok::test::randomCoeffs(4096, q, dim + q);
            for (const uint64_t i : {uint64_t{0}, uint64_t{1}, uint64_t{17}, count - 1, count + 2}) {
                Coeffs monomial(4096, 0);
                // The monomial's exponent is (i % count) * pad; for example, at dimension 100 (pad
                // 128, 32 shifts), i = 34 gives 2 * 128 = 256. After the transform, the expected
                // result is the pointwise product with a, so a is taken as already in NTT form.
                monomial[(i % count) * pad] = 1;
                ntt->computeForward<1>(monomial.data());
                Coeffs expected(4096), c(4096);
                for (size_t j = 0; j < 4096; ++j)
                    expected[j] = static_cast<uint64_t>(static_cast<unsigned __int128>(a[j]) * monomial[j] % q);
                (in.*shift)(i, a, c);
                EXPECT_EQ(c, expected) << "dim " << dim << " shift " << i;
            }
        }
    }
}

// Built from explicit primes and psi values, the context has the FLAT layout for rank 100 (pad
// 128, 32 shifts), shows dimension 0 and has no sub-transforms. Its root table holds the given psi
// at index 2048.
TEST(ContextRuntime, ExplicitPrimesMakeAFlatContextWithoutExtras) {
    const detail::IPBase ip;
    const detail::ContextImpl ctx(ParameterPreset::RUNTIME, 100, ip.getPrimeQ(), ip.getPrimeP(), ip.getPsiQ(),
                                  ip.getPsiP(), 20.0, 64);
    EXPECT_EQ(ctx.getParam()->getPreset(), ParameterPreset::RUNTIME);
    EXPECT_EQ(ctx.getParam()->getScaleFactor(), 20.0);
    EXPECT_EQ(ctx.getParam()->getModDownProdInverseModEnd(), ip.getModDownProdInverseModEnd());
    EXPECT_EQ(ctx.getEvalMode(), EvalMode::FLAT);
    EXPECT_EQ(ctx.getDeviceType(), DeviceType::CPU);
    EXPECT_EQ(ctx.getShowDim(), 0u);
    EXPECT_EQ(ctx.getRank(), 100u);
    EXPECT_EQ(ctx.getPadRank(), 128u);
    EXPECT_EQ(ctx.getShiftCount(), 32u);
    EXPECT_TRUE(ctx.getSubNttQ().empty());
    EXPECT_TRUE(ctx.getSubNttP().empty());
    EXPECT_EQ(ctx.getNttQ().getRoots()[2048], ip.getPsiQ());

    // Only the preset, rank and Q prime vary; the other arguments are fixed placeholders.
    auto make = [&](ParameterPreset preset, unsigned long rank, uint64_t q) {
        detail::ContextImpl(preset, rank, q, ip.getPrimeP(), 1, 1, 25.0, 1);
    };
    // Explicit primes are refused for a named preset, as are a rank of 0 and a Q without the
    // needed root.
    EXPECT_THROW(make(ParameterPreset::IP0, 100, ip.getPrimeQ()), NotSupportedError);
    EXPECT_THROW(make(ParameterPreset::RUNTIME, 0, ip.getPrimeQ()), InvalidInputError);
    EXPECT_THROW(make(ParameterPreset::RUNTIME, 100, 97), InvalidInputError); // no 8192-th root
}
