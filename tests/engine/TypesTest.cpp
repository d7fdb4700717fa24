/*
 * Tests for the engine's polynomial containers and key types. deb_poly allocation is checked for
 * alignment, zero fill and storage shared by copies, and set_data is checked as a view over a
 * caller's array. deb_bigpoly is built from a preset's prime list and its checked accessors refuse
 * bad indices. The shapes of secret keys and the growth of switching key rows are also covered.
 * Each test gets a context by preset and compares sizes and primes with the preset tables.
 */
#include "engine/Types.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using deb::deb_bigpoly;
using deb::deb_poly;

TEST(Types, PolynomialsAreAlignedZeroedAndSharedByCopies) {
    const auto ctx = deb::getContext(PRESET_ZOK_QF);
    deb_poly poly(ctx, 1);
    EXPECT_EQ(poly.prime, deb::ZOK_QF_PRIMES[1]);
    EXPECT_FALSE(poly.is_ntt);
    ASSERT_EQ(poly.size(), 4096u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(poly.residues()) % deb::kResidueAlignment, 0u);
    for (std::uint64_t i = 0; i < poly.size(); ++i) {
        ASSERT_EQ(poly.residues()[i], 0u);
    }
    // The copy shares the original's residue storage, so the write through copy shows up in poly.
    deb_poly copy = poly;
    copy.residues()[7] = 42;
    EXPECT_EQ(poly.residues()[7], 42u);
    // Prime index 2 lies past the primes this context offers for ZOK_QF, so construction throws.
    EXPECT_THROW(deb_poly(ctx, 2), std::out_of_range);
}

TEST(Types, SetDataViewsTheCallersArrayAndLeavesItIntact) {
    std::vector<std::uint64_t> external(4096, 5);
    {
        // Built from a prime and a degree without a context.
        deb_poly poly(deb::ZOK_IP0_PRIMES[0], 4096);
        // After set_data the poly is a view over external; its copy keeps the same pointer, and
        // neither frees the array when the scope ends.
        poly.set_data(external.data(), 4096);
        deb_poly copy = poly;
        EXPECT_EQ(copy.residues(), external.data());
        EXPECT_EQ(copy.size(), 4096u);
        copy.residues()[0] = 9;
    }
    // Both views are gone; the array still belongs to the caller, unchanged but for the write.
    EXPECT_EQ(external[0], 9u);
    EXPECT_EQ(external[4095], 5u);
}

TEST(Types, BigpolysTakeThePresetPrimesInOrder) {
    const auto ctx = deb::getContext(PRESET_FGb);
    // true takes all 30 FGb primes, false takes 13, and an integer takes that many from the front
    // of the table, so 31 is past the end and throws.
    const deb_bigpoly full(ctx, true);
    const deb_bigpoly fresh(ctx, false);
    const deb_bigpoly counted(ctx, 2);
    ASSERT_EQ(full.size(), 30u);
    EXPECT_EQ(fresh.size(), 13u);
    EXPECT_EQ(counted.size(), 2u);
    for (unsigned j = 0; j < full.size(); ++j) {
        EXPECT_EQ(full[j].prime, deb::FGb_PRIMES[j]);
        EXPECT_EQ(full[j].size(), 65536u);
    }
    EXPECT_THROW(deb_bigpoly(ctx, 31), std::out_of_range);
}

TEST(Types, CheckedAccessRefusesIndicesPastTheEnd) {
    const auto ctx = deb::getContext(PRESET_ZOK_IP0);
    deb_bigpoly poly(ctx, 2);
    EXPECT_EQ(poly.get_data(1), poly[1].residues());
    EXPECT_EQ(&poly.get_poly(0), &poly[0]);
    // Both the index just past the end and one far past it throw, each with get_data's message.
    for (std::size_t index : {std::size_t{2}, std::size_t{1000}}) {
        try {
            poly.get_data(index);
            ADD_FAILURE() << "index " << index;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "Index out of range in get_data");
        }
    }
    // A default-constructed bigpoly holds no polys, so even index 0 is refused.
    const deb_bigpoly empty;
    EXPECT_THROW(empty.get_poly(0), std::out_of_range);
}

TEST(Types, SecretKeysAreShapedByTheirPreset) {
    // The FGbMS key holds 4 × 65536 coefficients and four bigpolys over all 30 primes. The ZOK_IP0
    // key holds 4096 zero coefficients and one bigpoly over 2 primes.
    const deb::deb_sk sk(deb::getContext(PRESET_FGbMS));
    EXPECT_EQ(sk.preset, PRESET_FGbMS);
    EXPECT_EQ(sk.coeffs.size(), 4u * 65536u);
    ASSERT_EQ(sk.bigpolys.size(), 4u);
    for (const auto& poly : sk.bigpolys) {
        EXPECT_EQ(poly.size(), 30u);
    }
    const deb::deb_sk small(deb::getContext(PRESET_ZOK_IP0));
    EXPECT_EQ(small.coeffs, zok::detail::SecretVector<std::int8_t>(4096, 0));
    ASSERT_EQ(small.bigpolys.size(), 1u);
    EXPECT_EQ(small.bigpolys[0].size(), 2u);
}

TEST(Types, AddingSwitchingKeyRowsReflagsEveryRow) {
    const auto ctx = deb::getContext(PRESET_ZOK_QF);
    deb::deb_swk key(ctx, SWK_RELIN, std::nullopt);
    EXPECT_EQ(key.gadget_rank, 1u);
    EXPECT_FALSE(key.index.has_value());
    // Each add_ax call appends one row of 2 polys. The flag of the latest call re-marks every row,
    // so the row first added with false ends up NTT as well.
    key.add_ax(2, 1, false);
    key.add_ax(2, 1, true);
    ASSERT_EQ(key.ax.size(), 2u);
    for (const auto& row : key.ax) {
        ASSERT_EQ(row.size(), 2u);
        for (const auto& poly : row) {
            EXPECT_TRUE(poly.is_ntt);
        }
    }
    EXPECT_TRUE(key.bx.empty());
    // add_bx grows bx to 3 rows of one poly each, flagged non-NTT, and leaves ax's flags as they
    // were.
    key.add_bx(1, 3, false);
    ASSERT_EQ(key.bx.size(), 3u);
    EXPECT_EQ(key.bx[2].size(), 1u);
    EXPECT_FALSE(key.bx[2][0].is_ntt);
    EXPECT_TRUE(key.ax[0][0].is_ntt);
}

} // namespace
