/*
 * Tests deb::getContext for each preset. It covers the constants a context reports, the prime
 * tables presets share, refusal of invalid presets, a fresh context per call, and the scale-factor
 * table common to all presets. ContextPresets runs the constant checks once per PresetShape row.
 */
#include "engine/Context.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>
#include <string>

namespace {

// Expected values for one preset: name, counts, degree, levels, weight, and the first and last
// prime.
struct PresetShape {
    deb_preset_t preset;
    const char* name;
    unsigned num_secret, degree, num_p, encryption_level, hamming_weight;
    std::uint64_t first_prime, last_prime;
};

class ContextPresets : public ::testing::TestWithParam<PresetShape> {};

TEST_P(ContextPresets, AnswersThePresetConstants) {
    const PresetShape& want = GetParam();
    const auto ctx = deb::getContext(want.preset);
    EXPECT_EQ(ctx->get_preset(), want.preset);
    // Every preset, FGb itself included, reports PRESET_FGb as its parent.
    EXPECT_EQ(ctx->get_parent(), PRESET_FGb);
    EXPECT_STREQ(ctx->get_preset_name(), want.name);
    EXPECT_EQ(ctx->get_rank(), 1u);
    EXPECT_EQ(ctx->get_num_secret(), want.num_secret);
    EXPECT_EQ(ctx->get_degree(), want.degree);
    EXPECT_EQ(1u << ctx->get_log_degree(), want.degree);
    EXPECT_EQ(ctx->get_num_slots(), want.degree / 2);
    EXPECT_EQ(ctx->get_gadget_rank(), 1u);
    EXPECT_EQ(ctx->get_num_base(), 1u);
    EXPECT_EQ(ctx->get_num_p(), want.num_p);
    // The base, qp and tp counts must add up to the total prime count.
    EXPECT_EQ(ctx->get_num_base() + ctx->get_num_qp() + ctx->get_num_tp(), want.num_p);
    EXPECT_EQ(ctx->get_encryption_level(), want.encryption_level);
    EXPECT_EQ(ctx->get_hamming_weight(), want.hamming_weight);
    EXPECT_DOUBLE_EQ(ctx->get_gaussian_error_stdev(), 3.2);
    EXPECT_EQ(ctx->get_primes()[0], want.first_prime);
    EXPECT_EQ(ctx->get_primes()[want.num_p - 1], want.last_prime);
    // Each prime must be 1 modulo 2 * degree.
    for (unsigned i = 0; i < ctx->get_num_p(); ++i) {
        EXPECT_EQ(ctx->get_primes()[i] % (2 * ctx->get_degree()), 1u) << "prime index " << i;
    }
}

// The two FGb rows share degree 65536 and 30 primes and differ in num_secret. The two ZOK rows use
// degree 4096 with 2 primes and differ in their first prime.
INSTANTIATE_TEST_SUITE_P(
    AllPresets, ContextPresets,
    ::testing::Values(
        PresetShape{PRESET_FGb, "FGb", 1, 65536, 30, 12, 192, 288230376147386369u, 0xfffffffff840001u},
        PresetShape{PRESET_FGbMS, "FGbMS", 4, 65536, 30, 12, 192, 288230376147386369u, 0xfffffffff840001u},
        PresetShape{PRESET_ZOK_IP0, "ZOK_IP0", 1, 4096, 2, 0, 2730, 288230376147386369u, 2251799810670593u},
        PresetShape{PRESET_ZOK_QF, "ZOK_QF", 1, 4096, 2, 0, 2730, 288230376135196673u, 2251799810670593u}));

// FGb_PRIMES[0] must equal the first IP0 prime, and FGb_PRIMES[15] the first QF prime.
TEST(Context, FGbPrimesAreSharedWithTheLibraryPresets) {
    EXPECT_EQ(deb::FGb_PRIMES[15], 288230376135196673u);
    EXPECT_EQ(deb::FGb_PRIMES[0], deb::ZOK_IP0_PRIMES[0]);
    EXPECT_EQ(deb::FGb_PRIMES[15], deb::ZOK_QF_PRIMES[0]);
}

TEST(Context, RejectsValuesWithoutAPreset) {
    // Each of these values must throw std::invalid_argument with the exact text "Invalid preset".
    for (auto value : {PRESET_EMPTY, static_cast<deb_preset_t>(5), static_cast<deb_preset_t>(0xffffffffu)}) {
        try {
            deb::getContext(value);
            ADD_FAILURE() << "no exception for " << value;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid preset");
        }
    }
    EXPECT_FALSE(deb::isValidPreset(PRESET_EMPTY));
    EXPECT_TRUE(deb::isValidPreset(PRESET_FGbMS));
    EXPECT_TRUE(deb::isValidPreset(PRESET_FGb));
}

// Two calls must give different objects that hold equal prime lists.
TEST(Context, EachCallMakesANewContext) {
    const auto first = deb::getContext(PRESET_ZOK_QF);
    const auto second = deb::getContext(PRESET_ZOK_QF);
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(first->get_primes(), second->get_primes());
}

// All four presets must return the same 25 scale factors.
TEST(Context, ScaleFactorTableIsTheFGbTableForEveryPreset) {
    // Reference values rounded to 12 decimals.
    const double expected[deb::kNumScaleFactors] = {
        42.038389957315, 42.019194720684, 42.009596865892, 42.004797852504, 42.002398216824,
        42.001197195102, 42.000595781330, 42.000294859465, 42.000143388129, 42.000067587967,
        42.000029666388, 42.000010275640, 42.000000558767, 58.000000279293, 58.000000139614,
        58.000000069766, 58.000000034834, 58.000000017367, 58.000000008628, 58.000000004256,
        58.000000002065, 58.000000000960, 58.000000000404, 58.000000000125, 57.999999999978,
    };
    for (auto preset : {PRESET_FGb, PRESET_ZOK_IP0, PRESET_ZOK_QF, PRESET_FGbMS}) {
        const auto sf = deb::getContext(preset)->get_scale_factors();
        ASSERT_EQ(sf.size(), deb::kNumScaleFactors);
        for (unsigned l = 0; l < deb::kNumScaleFactors; ++l) {
            EXPECT_NEAR(sf[l], expected[l], 1e-12) << "level " << l;
        }
        // The last entry must also match bit for bit.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(sf[24]), 0x404cfffffffff419u);
    }
}

} // namespace
