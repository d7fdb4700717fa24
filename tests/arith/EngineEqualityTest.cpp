// The engine's transform and the shared one must agree bit for bit: same
// roots, same inverse tables, same outputs at every reduction bound and every
// instruction level this CPU runs.
#include "arith/NTT.hpp"
#include "core/SimdTestSupport.hpp"
#include "arith/NttTestSupport.hpp"
#include "engine/NTT.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

namespace {

using zok::detail::simd::Level;
using Params = std::tuple<uint64_t, uint64_t, Level>; // prime, degree, level

class EngineAndArith : public testing::TestWithParam<Params> {
protected:
    void SetUp() override {
        if (std::get<2>(GetParam()) > zok::detail::simd::supported()) GTEST_SKIP() << "CPU lacks this level";
        zok::detail::simd::select(std::get<2>(GetParam()));
    }
    void TearDown() override { zok::detail::simd::select(zok::detail::simd::supported()); }
};

template <typename Table>
std::vector<uint64_t> asVector(const Table& t) {
    return {t.begin(), t.end()};
}

TEST_P(EngineAndArith, GiveEqualTablesAndOutputs) {
    const auto [q, n, level] = GetParam();
    const deb::NTT engine(n, q);
    const zok::detail::NTT arith(n, q);

    ASSERT_EQ(asVector(engine.get_forward_roots()), asVector(arith.getRoots()));
    ASSERT_EQ(asVector(engine.get_backward_roots()), asVector(arith.getInverseRoots()));

    // Inputs at the top of the accepted ranges catch a lazy bound one kernel misses.
    auto input4q = zok::test::randomCoeffs(n, 4 * q, n ^ q);
    auto input2q = zok::test::randomCoeffs(n, 2 * q, q - n);
    input4q[0] = 4 * q - 1;
    input2q[n - 1] = 2 * q - 1;

    // Runs one transform of both on copies of the input and compares.
    const auto same = [&](const std::vector<uint64_t>& input, auto run) {
        auto a = input, b = input;
        run(engine, a.data());
        run(arith, b.data());
        EXPECT_EQ(a, b);
    };
    same(input4q, [](const auto& t, uint64_t* a) { t.template computeForward<1>(a); });
    same(input4q, [](const auto& t, uint64_t* a) { t.template computeForward<2>(a); });
    same(input4q, [](const auto& t, uint64_t* a) { t.template computeForward<4>(a); });
    same(input2q, [](const auto& t, uint64_t* a) { t.template computeBackward<1>(a); });
    same(input2q, [](const auto& t, uint64_t* a) { t.template computeBackward<2>(a); });

    // The engine's stage-by-stage kernels against the whole transforms of the active level.
    auto staged = input4q, whole = input4q;
    for (uint64_t t = n / 2; t >= 1; t /= 2) engine.computeForwardNativeSingleStep(staged.data(), t);
    arith.computeForward<4>(whole.data());
    EXPECT_EQ(staged, whole);
    staged = whole = input2q;
    for (uint64_t t = 1; t < n / 2; t *= 2) engine.computeBackwardNativeSingleStep(staged.data(), t);
    engine.computeBackwardNativeLast(staged.data());
    arith.computeBackward<2>(whole.data());
    EXPECT_EQ(staged, whole);
}

// Q of both presets, P, a 42-bit chain prime and a prime just below 2^60.
constexpr uint64_t kPrimes[] = {0x3ffffffffbe0001, 0x3ffffffff040001, 0x7ffffffd20001, 0x3ffffe80001,
                                0xfffffffff840001};

std::string caseName(const testing::TestParamInfo<Params>& info) {
    const auto [q, n, level] = info.param;
    return "q" + std::to_string(q) + "_n" + std::to_string(n) + "_" +
           zok::test::levelName(testing::TestParamInfo<Level>(level, 0));
}

INSTANTIATE_TEST_SUITE_P(PrimesDegreesLevels, EngineAndArith,
                         testing::Combine(testing::ValuesIn(kPrimes),
                                          testing::Values(uint64_t{16}, uint64_t{4096}, uint64_t{65536}),
                                          testing::ValuesIn(zok::test::kAllLevels)),
                         caseName);

} // namespace
