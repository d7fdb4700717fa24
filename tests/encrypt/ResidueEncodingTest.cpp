/*
 * Checks roundToResidues, which rounds scaled floats into residues modulo a prime. Its output is
 * compared with referenceResidue for the Q and P Barrett constants of an IP0 context. The fixture
 * runs each test once per SIMD level from SimdLevelTest.
 */
#include "encrypt/ReferenceRounding.hpp"
#include "encrypt/ResidueEncoding.hpp"

#include "core/ContextImpl.hpp"
#include "core/SimdTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zok::detail {
namespace {

// One static FLAT context of dimension 32, built on first use and shared by every test.
const ContextImpl& ip0() {
    static const Context context =
        detail::makeContext(ParameterPreset::IP0, DeviceType::CPU, 32, EvalMode::FLAT, std::nullopt);
    return *context;
}

class ResidueEncodingTest : public test::SimdLevelTest {
protected:
    // For each modulus, every output residue must equal the reference exactly.
    void expectReference(const std::vector<float>& values, double scale) {
        for (const BarrettConstants& c : {ip0().getBarrettQ(), ip0().getBarrettP()}) {
            std::vector<uint64_t> out(values.size());
            roundToResidues(values.data(), values.size(), scale, c, out.data());
            for (size_t i = 0; i < values.size(); ++i)
                ASSERT_EQ(out[i], test::referenceResidue(values[i], scale, c.q))
                    << "value " << values[i] << " scale " << scale;
        }
    }
};

TEST_P(ResidueEncodingTest, MatchesExactRoundingForEveryMagnitude) {
    std::mt19937_64 rng(7);
    // Signed zeros, halves that round away from zero, tiny values and huge values.
    std::vector<float> values = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1e-12f, -1e-12f, 3.0e29f, -3.0e29f};
    // Random values at spreads from 1 up to 1e20, 500 for each spread.
    for (const double spread : {1.0, 1e3, 1e9, 1e12, 1e20}) {
        std::uniform_real_distribution<float> dist(float(-spread), float(spread));
        for (int i = 0; i < 500; ++i) values.push_back(dist(rng));
    }
    values.push_back(0.25f); // a tail shorter than one vector
    expectReference(values, 33554432.0);
    expectReference(values, 1.0);
    expectReference(values, 1000.0);
}

TEST_P(ResidueEncodingTest, MultiplesOfTheModulusGiveZero) {
    // P has 51 bits, so the scale P is exact as a double.
    const BarrettConstants& c = ip0().getBarrettP();
    const uint64_t p = c.q;
    // With scale p, each of plus or minus 1 and 2 scales to a multiple of p, so every residue is
    // 0.
    const std::vector<float> values = {1.0f, -1.0f, 2.0f, -2.0f, 0.0f, 1.0f, -1.0f, 2.0f, -1.0f};
    std::vector<uint64_t> out(values.size());
    roundToResidues(values.data(), values.size(), double(p), c, out.data());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(out[i], 0u) << values[i];
    // With scale p - 1, 1 maps to p - 1, and -1 maps to -(p - 1), which is 1 modulo p.
    roundToResidues(values.data(), values.size(), double(p - 1), c, out.data());
    EXPECT_EQ(out[0], p - 1);
    EXPECT_EQ(out[1], 1u);
}

// One instance per kernel level, each named by levelName.
INSTANTIATE_TEST_SUITE_P(Kernels, ResidueEncodingTest, testing::ValuesIn(test::kAllLevels), test::levelName);

} // namespace
} // namespace zok::detail
