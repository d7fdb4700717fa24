/*
 * Tests the bridge that turns the library's contexts, cipher blocks and keys into the deb engine's
 * types and back. Each test builds a CPU context with makeCtx and converts or syncs one object. It
 * then checks that the engine object points into the library's own arrays, or that values were
 * copied across, and that bad presets, sizes or foreign contexts raise InvalidInputError. The sync
 * calls return true when they attach or copy something and false when the target already views the
 * same arrays.
 */
#include "bridge/DebUtils.hpp"
#include "engine/NTT.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace zok;
using namespace zok::detail;
using Block = SingleBlock<DataType::CIPHER>;

// Coefficients per residue array; every buffer length and index below assumes it.
constexpr unsigned kN = 4096;

// Builds a CPU context in FLAT mode; the dimension sets the pad rank that the variadic-key test
// relies on.
detail::Context makeCtx(ParameterPreset preset, unsigned long dimension = 128) {
    return detail::makeContext(preset, DeviceType::CPU, dimension, EvalMode::FLAT, std::nullopt);
}

// Returns the what() text of a thrown zokError, or "no exception", so a missing throw shows up as
// a string mismatch. Other exception types pass straight through.
std::string errorOf(auto call) {
    try {
        call();
    } catch (const zokError& e) {
        return e.what();
    }
    return "no exception";
}

// QF0 and QF1 both map to the one engine preset PRESET_ZOK_QF, while IP0 keeps its own.
TEST(DebUtils, MapsLibraryPresetsToEnginePresets) {
    EXPECT_EQ(utils::getDebPreset(makeCtx(ParameterPreset::QF0)), PRESET_ZOK_QF);
    EXPECT_EQ(utils::getDebPreset(makeCtx(ParameterPreset::QF1)), PRESET_ZOK_QF);
    EXPECT_EQ(utils::getDebPreset(makeCtx(ParameterPreset::IP0)), PRESET_ZOK_IP0);
    EXPECT_EQ(utils::getDebContext(makeCtx(ParameterPreset::IP0))->get_preset(), PRESET_ZOK_IP0);
    // These calls pass the bare preset rather than a context, so RUNTIME and an out-of-range value
    // are refused without building a context for them.
    for (auto bad : {ParameterPreset::RUNTIME, static_cast<ParameterPreset>(3)}) {
        EXPECT_EQ(errorOf([&] { utils::getDebPreset(bad); }), "[InvalidInputError] Invalid preset in context");
    }
}

// The engine works on the library's arrays as they are, so both must share one NTT domain.
TEST(DebUtils, EngineAndLibraryTransformsAgree) {
    // The same seeded random residues go through the library transform and the engine's deb::NTT,
    // and the outputs must match element for element.
    for (auto preset : {ParameterPreset::QF0, ParameterPreset::IP0}) {
        const auto ctx = makeCtx(preset);
        const auto engine = utils::getDebContext(ctx);
        std::mt19937_64 gen(7);
        for (unsigned prime = 0; prime < 2; ++prime) {
            const std::uint64_t q = engine->get_primes()[prime];
            std::vector<unsigned long> library(kN);
            for (auto& x : library) {
                x = gen() % q;
            }
            std::vector<unsigned long> mine = library;
            // Index 0 of get_primes is handled by the Q side and index 1 by the P side.
            prime == 0 ? ctx->nttModQ(library) : ctx->nttModP(library);
            deb::NTT(kN, q).computeForward<1>(mine.data());
            EXPECT_EQ(mine, library) << "prime " << prime;
        }
    }
}

// A block at level L becomes two components of L + 1 residue views each, flagged as NTT form,
// using the QF primes in order. The write at the end goes through the cipher and shows up in the
// block, so nothing was copied.
TEST(DebUtils, ConvertedBlocksViewTheBlockArrays) {
    const auto ctx = makeCtx(ParameterPreset::QF1);
    for (int level : {0, 1}) {
        Block block(level);
        deb::deb_cipher cipher = utils::convertSingleCipherToDebCipher(ctx, block);
        EXPECT_EQ(cipher.preset, PRESET_ZOK_QF);
        EXPECT_EQ(cipher.status, 1u);
        ASSERT_EQ(cipher.bigpolys.size(), 2u);
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(cipher.bigpolys[c].size(), static_cast<std::size_t>(level + 1));
            for (int p = 0; p <= level; ++p) {
                const auto& poly = cipher.bigpolys[c][p];
                EXPECT_EQ(poly.residues(), block.getPolyData(c, p));
                EXPECT_EQ(poly.size(), kN);
                EXPECT_EQ(poly.prime, deb::ZOK_QF_PRIMES[p]);
                EXPECT_TRUE(poly.is_ntt);
            }
        }
        cipher.bigpolys[1].get_data(level)[kN - 1] = 1234;
        EXPECT_EQ(block.getPolyData(1, level)[kN - 1], 1234u);
    }
}

// Arguments run aq, bq, ap, bp. Component 0 takes the b arrays and component 1 the a arrays. The P
// prime is added only when ap and bp are both non-null, so a null ap drops it even though bp is
// given, and a null aq is refused.
TEST(DebUtils, ConvertedPointersUsePOnlyWhenBothArraysAreGiven) {
    const auto ctx = makeCtx(ParameterPreset::IP0);
    std::vector<unsigned long> aq(kN), bq(kN), ap(kN), bp(kN);
    const auto both = utils::convertPointerToDebCipher(ctx, aq.data(), bq.data(), ap.data(), bp.data());
    ASSERT_EQ(both.bigpolys[0].size(), 2u);
    EXPECT_EQ(both.bigpolys[0][1].residues(), bp.data());
    EXPECT_EQ(both.bigpolys[1][0].residues(), aq.data());
    EXPECT_EQ(both.bigpolys[1][1].residues(), ap.data());
    const auto q_only = utils::convertPointerToDebCipher(ctx, aq.data(), bq.data(), nullptr, bp.data());
    EXPECT_EQ(q_only.bigpolys[0].size(), 1u);
    EXPECT_EQ(q_only.bigpolys[1].size(), 1u);
    EXPECT_THROW(utils::convertPointerToDebCipher(ctx, nullptr, bq.data(), nullptr, nullptr), InvalidInputError);
}

// The first sync attaches one row of two primes, with ax viewing key component 1 and bx viewing
// component 0, and returns true. Repeating it returns false. A different key is attached again and
// returns true. A switching key built on another engine context is refused.
TEST(DebUtils, FixedKeySyncAttachesOnceAndFollowsANewKey) {
    const auto ctx = makeCtx(ParameterPreset::IP0);
    FixedKeyType key;
    deb::deb_swk swk(utils::getDebContext(ctx), SWK_ENC, std::nullopt);
    EXPECT_TRUE(utils::syncFixedKeyToDebSwkKey(ctx, key, swk));
    EXPECT_FALSE(utils::syncFixedKeyToDebSwkKey(ctx, key, swk));
    ASSERT_EQ(swk.ax.size(), 1u);
    ASSERT_EQ(swk.bx.size(), 1u);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(swk.ax[0][p].residues(), key.getPolyData(1, p));
        EXPECT_EQ(swk.bx[0][p].residues(), key.getPolyData(0, p));
        EXPECT_FALSE(swk.ax[0][p].is_ntt);
    }
    // Copying back onto the arrays it views copies nothing.
    EXPECT_FALSE(utils::syncDebSwkKeyToFixedKey(ctx, swk, key));

    FixedKeyType other;
    EXPECT_TRUE(utils::syncFixedKeyToDebSwkKey(ctx, other, swk));
    EXPECT_EQ(swk.bx[0][1].residues(), other.getPolyData(0, 1));

    deb::deb_swk foreign(deb::getContext(PRESET_FGb), SWK_ENC, std::nullopt);
    EXPECT_THROW(utils::syncFixedKeyToDebSwkKey(ctx, key, foreign), InvalidInputError);
}

// The reverse sync copies the engine arrays into the key with the same mapping, ax to component 1
// and bx to component 0. The first and last coefficients of each prime carry distinct marker
// values.
TEST(DebUtils, EngineKeysAreCopiedIntoTheFixedKey) {
    const auto ctx = makeCtx(ParameterPreset::QF0);
    deb::deb_swk swk(utils::getDebContext(ctx), SWK_RELIN, std::nullopt);
    // In add_ax and add_bx the first argument is the prime count and the second the row count, as
    // the indexing swk.ax[row][prime] below shows.
    swk.add_ax(2, 1, true);
    swk.add_bx(2, 1, true);
    for (int p = 0; p < 2; ++p) {
        swk.ax[0][p].residues()[0] = 10 + p;
        swk.bx[0][p].residues()[kN - 1] = 20 + p;
    }
    FixedKeyType key;
    EXPECT_TRUE(utils::syncDebSwkKeyToFixedKey(ctx, swk, key));
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(key.getPolyData(1, p)[0], 10u + p);
        EXPECT_EQ(key.getPolyData(0, p)[kN - 1], 20u + p);
    }

    const std::string size_error = "[InvalidInputError] Invalid deb switching key size";
    // A second bx row leaves bx longer than ax, so the sizes no longer match the single-row fixed
    // key.
    swk.add_bx(2, 1, true);
    EXPECT_EQ(errorOf([&] { utils::syncDebSwkKeyToFixedKey(ctx, swk, key); }), size_error);
    // A key with only one prime is refused with the same message.
    deb::deb_swk one_prime(utils::getDebContext(ctx), SWK_ENC, std::nullopt);
    one_prime.add_ax(1, 1, true);
    one_prime.add_bx(1, 1, true);
    EXPECT_EQ(errorOf([&] { utils::syncDebSwkKeyToFixedKey(ctx, one_prime, key); }), size_error);
}

// Dimension 100 gives pad rank 128, so the key has 128 rows. Row t of prime p is stored at offset
// t * 4096 in that prime's array; coefficient 5 of row 2, for example, lands at 8197. Attaching
// makes views at those offsets, and copying back onto them changes nothing.
TEST(DebUtils, VariadicKeysCarryOneRowPerPadRankStep) {
    const auto ctx = makeCtx(ParameterPreset::IP0, 100);
    const unsigned rows = ctx->getPadRank();
    ASSERT_GT(rows, 1u);
    deb::deb_swk swk(utils::getDebContext(ctx), SWK_MODPACK_ZOK, std::nullopt);
    swk.add_ax(2, rows, true);
    swk.add_bx(2, rows, true);
    for (unsigned t = 0; t < rows; ++t) {
        for (int p = 0; p < 2; ++p) {
            swk.ax[t][p].residues()[5] = 1000 * t + p;
            swk.bx[t][p].residues()[6] = 2000 * t + p;
        }
    }
    VariadicKeyType key;
    EXPECT_TRUE(utils::syncDebSwkKeyToVarKey(ctx, swk, key));
    // With 128 rows the size is 128 * 4096 = 524288.
    EXPECT_EQ(key.getSize(), std::size_t{rows} * kN);
    for (unsigned t = 0; t < rows; ++t) {
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(key.getPolyData(1, p)[t * kN + 5], 1000u * t + p);
            EXPECT_EQ(key.getPolyData(0, p)[t * kN + 6], 2000u * t + p);
        }
    }

    deb::deb_swk attached(utils::getDebContext(ctx), SWK_MODPACK_ZOK, std::nullopt);
    EXPECT_TRUE(utils::syncVarKeyToDebSwkKey(ctx, key, attached));
    EXPECT_FALSE(utils::syncVarKeyToDebSwkKey(ctx, key, attached));
    ASSERT_EQ(attached.ax.size(), rows);
    EXPECT_EQ(attached.ax[rows - 1][0].residues(), key.getPolyData(1, 0) + (rows - 1) * kN);
    EXPECT_EQ(attached.bx[rows - 1][1].residues(), key.getPolyData(0, 1) + (rows - 1) * kN);
    EXPECT_FALSE(utils::syncDebSwkKeyToVarKey(ctx, attached, key));

    // One ax row fewer than bx is refused.
    swk.ax.pop_back();
    EXPECT_THROW(utils::syncDebSwkKeyToVarKey(ctx, swk, key), InvalidInputError);
    VariadicKeyType short_key;
    // A key sized for a single row cannot hold all the rows.
    short_key.setSize(static_cast<int>(kN));
    EXPECT_THROW(utils::syncVarKeyToDebSwkKey(ctx, short_key, attached), InvalidInputError);
}

} // namespace
