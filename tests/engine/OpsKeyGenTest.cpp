/*
 * Tests deb::KeyGenerator and the switching keys it produces. expectKeyRow checks each kind
 * algebraically: in the NTT domain it forms a * to + b, minus P * from on the first prime, and
 * requires a small nonzero error that is the same integer vector on both primes. Residues holds
 * one NTT array per prime, built by nttOf from signed integer coefficients. Other tests replay the
 * SHAKE256 alea stream to check draw order, and check determinism, the precomputed constants, the
 * Frobenius map and writing into caller-owned views. The file also checks MovedSecretGadget
 * against its definition and the refusal of invalid requests.
 */
#include "OpsTestSupport.hpp"

#include "engine/KeyGenerator.hpp"
#include "engine/MovedSecretGadget.hpp"
#include "arith/Modular.hpp"
#include "engine/SecretKeyGenerator.hpp"

#include <zok/alea.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using deb::KeyGenerator;
using deb::SecretKeyGenerator;
using ops_test::automorphism;
using ops_test::makeSeed;
using Residues = std::vector<std::vector<std::uint64_t>>; // one NTT-domain array per prime

constexpr unsigned kN = 4096;

// Produces one NTT array for each of the context's get_num_p() primes.
Residues residuesOf(const std::vector<std::int64_t>& coeffs, const deb::Context& ctx) {
    Residues r;
    for (unsigned j = 0; j < ctx.get_num_p(); ++j) {
        r.push_back(ops_test::nttOf(coeffs, ctx.get_primes()[j]));
    }
    return r;
}

// Squaring pointwise in the NTT domain gives the negacyclic square s^2 of the secret.
Residues squared(const Residues& s, const deb::Context& ctx) {
    Residues r = s;
    for (unsigned j = 0; j < ctx.get_num_p(); ++j) {
        deb::ModArith(kN, ctx.get_primes()[j]).mulVector(r[j].data(), s[j].data(), s[j].data(), kN);
    }
    return r;
}

// Widens the int8 secret coefficients to int64 so that they can be passed to nttOf.
std::vector<std::int64_t> widen(const zok::detail::SecretVector<std::int8_t>& c) { return {c.begin(), c.end()}; }

// b + a to - P from (the last term on the ciphertext prime only) must be one
// small error, the same integer vector on every prime.
void expectKeyRow(const deb::Context& ctx, const deb::deb_bigpoly& a, const deb::deb_bigpoly& b, const Residues& to,
                  const Residues* from, const std::string& what) {
    // Every key row must have exactly two primes.
    ASSERT_EQ(a.size(), 2u) << what;
    ASSERT_EQ(b.size(), 2u) << what;
    std::vector<std::int64_t> first;
    for (unsigned j = 0; j < 2; ++j) {
        const std::uint64_t q = ctx.get_primes()[j];
        const deb::ModArith arith(kN, q);
        std::vector<std::uint64_t> x(kN);
        arith.mulVector(x.data(), a[j].residues(), to[j].data(), kN);
        arith.addVector(x.data(), x.data(), b[j].residues(), kN);
        // The gadget term P * from is added on the first prime only. P is primes[1], so the term
        // is 0 mod P on the second prime.
        if (from != nullptr && j == 0) {
            std::vector<std::uint64_t> gadget(kN);
            arith.constMult<1>((*from)[0].data(), ctx.get_primes()[1], gadget.data(), kN);
            arith.subVector(x.data(), x.data(), gadget.data(), kN);
        }
        // The centred values of x are checked in three ways. Their largest magnitude must be at
        // most 22. Not all of them may be zero, which rejects a key with no error at all. The
        // vector must be the same on both primes, which makes it a single integer error.
        const auto e = ops_test::centredCoefficients(x.data(), q, kN);
        const auto worst =
            std::max_element(e.begin(), e.end(), [](auto l, auto r) { return std::abs(l) < std::abs(r); });
        EXPECT_LE(std::abs(*worst), 22) << what << " prime " << j;
        EXPECT_TRUE(std::any_of(e.begin(), e.end(), [](std::int64_t v) { return v != 0; })) << what;
        if (j == 0) {
            first = e;
        } else {
            EXPECT_EQ(e, first) << what << ": the error differs between primes";
        }
    }
}

class OpsKeyRelations : public ::testing::TestWithParam<deb_preset_t> {};

// The encryption key has no from term, so b + a s alone must be small. The cases name each kind's
// source secret and target secret. A rotation by r uses the map X to X^(5^r mod 2N). A right
// rotation by r must come out as the left-rotation kind at N/2 - r. Right rotation 0 gives the
// identity because 5^(N/2) = 1 mod 2N.
TEST_P(OpsKeyRelations, EveryKindCarriesItsSecretUnderASmallError) {
    const deb_preset_t preset = GetParam();
    const auto ctx = deb::getContext(preset);
    const deb::deb_sk sk = SecretKeyGenerator::genSecretKey(preset, makeSeed(10));
    const KeyGenerator gen(sk, makeSeed(11));
    const Residues s = residuesOf(widen(sk.coeffs), *ctx);
    const Residues s2 = squared(s, *ctx);
    const std::uint64_t two_n = 2 * kN;
    // Builds the secret after the automorphism X to X^(5^rot mod 2N), as NTT residues.
    const auto rotated = [&](unsigned rot) {
        return residuesOf(automorphism(sk.coeffs, zok::detail::powMod(5, rot, two_n)), *ctx);
    };

    const deb::deb_swk enc = gen.genEncKey();
    EXPECT_EQ(enc.kind, SWK_ENC);
    ASSERT_EQ(enc.ax.size(), 1u);
    ASSERT_EQ(enc.bx.size(), 1u);
    expectKeyRow(*ctx, enc.ax[0], enc.bx[0], s, nullptr, "encryption key");

    struct Case {
        std::string name;
        deb::deb_swk key;
        deb_swk_kind_t kind;
        Residues from;
        Residues to;
    };
    const Residues rot3 = rotated(3);
    const Residues rot_right5 = rotated(kN / 2 - 5);
    // Conjugation switches from s to its image under 2N - 1. Automorphism 7 switches from the
    // image under 2 * 7 + 1 = 15. Pack rank 1 switches from s to itself.
    const std::vector<Case> cases = {
        {"relin", gen.genRelinKey(), SWK_RELIN, s2, s},
        {"mult", gen.genMultKey(), SWK_MULT, s, s2},
        {"left rotation 3", gen.genLeftRotKey(3), SWK_LEFT_ROT, rot3, s},
        {"right rotation 0", gen.genRightRotKey(0), SWK_LEFT_ROT, s, s},
        {"right rotation 5", gen.genRightRotKey(5), SWK_LEFT_ROT, rot_right5, s},
        {"conjugation", gen.genConjKey(), SWK_CONJ, s, residuesOf(automorphism(sk.coeffs, two_n - 1), *ctx)},
        {"automorphism 7", gen.genAutoKey(sk, 7), SWK_AUTO, residuesOf(automorphism(sk.coeffs, 15), *ctx), s},
        {"pack rank 1", gen.genModPackKeyZOK(1), SWK_MODPACK_ZOK, s, s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.kind, c.kind) << c.name;
        // None of these keys carries an index.
        EXPECT_FALSE(c.key.index.has_value());
        ASSERT_EQ(c.key.ax.size(), 1u) << c.name;
        ASSERT_EQ(c.key.bx.size(), 1u) << c.name;
        expectKeyRow(*ctx, c.key.ax[0], c.key.bx[0], c.to, &c.from, c.name);
    }
}

// With k = 32, row i's source keeps secret coefficient j*k + (k - 1 - i) at position j*k and zeros
// elsewhere. For example, row 0 puts s[63] at position 32.
TEST_P(OpsKeyRelations, PackingKeyRowsCarryTheSubsampledSecret) {
    const deb_preset_t preset = GetParam();
    const auto ctx = deb::getContext(preset);
    const deb::deb_sk sk = SecretKeyGenerator::genSecretKey(preset, makeSeed(12));
    const Residues s = residuesOf(widen(sk.coeffs), *ctx);
    constexpr unsigned k = 32;
    const deb::deb_swk key = KeyGenerator(sk, makeSeed(13)).genModPackKeyZOK(k);
    ASSERT_EQ(key.ax.size(), k);
    ASSERT_EQ(key.bx.size(), k);
    for (unsigned i = 0; i < k; ++i) {
        std::vector<std::int64_t> moved(kN, 0);
        for (unsigned j = 0; j < kN / k; ++j) {
            moved[j * k] = sk.coeffs[j * k + (k - 1 - i)];
        }
        const Residues from = residuesOf(moved, *ctx);
        expectKeyRow(*ctx, key.ax[i], key.bx[i], s, &from, "pack row " + std::to_string(i));
    }
}

// The source secret comes from the QF preset while the target comes from the parameterised preset.
// The generator itself is built without a secret, so both secrets reach it as arguments.
TEST_P(OpsKeyRelations, BundleSwitchesBetweenTwoSecrets) {
    const deb_preset_t preset = GetParam();
    const auto ctx = deb::getContext(preset);
    const deb::deb_sk to = SecretKeyGenerator::genSecretKey(preset, makeSeed(14));
    const deb::deb_sk from = SecretKeyGenerator::genSecretKey(PRESET_ZOK_QF, makeSeed(15));
    const auto keys = KeyGenerator(preset, makeSeed(16)).genModPackKeyBundle(from, to);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].kind, SWK_MODPACK_BUNDLE);
    const Residues from_residues = residuesOf(widen(from.coeffs), *ctx);
    expectKeyRow(*ctx, keys[0].ax[0], keys[0].bx[0], residuesOf(widen(to.coeffs), *ctx), &from_residues, "bundle");
}

INSTANTIATE_TEST_SUITE_P(ZokPresets, OpsKeyRelations, ::testing::Values(PRESET_ZOK_IP0, PRESET_ZOK_QF));

// genEncKey takes the secret as an argument on a generator built without one. Replaying seed 21
// must give the uniform row on prime 0, then on prime 1, then the error, with b = NTT(e) - a s.
TEST(OpsKeyGen, DrawsFollowTheStreamOrder) {
    // Encryption key: the a-row prime by prime, then one Gaussian error.
    const auto ctx = deb::getContext(PRESET_ZOK_IP0);
    const deb::deb_sk sk = SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(20));
    const deb::deb_swk key = KeyGenerator(PRESET_ZOK_IP0, makeSeed(21)).genEncKey(sk);

    const auto seed = makeSeed(21);
    alea_state* rng = alea_init(seed.data(), ALEA_ALGORITHM_SHAKE256);
    std::vector<std::uint64_t> a0(kN), a1(kN);
    alea_get_random_uint64_array_in_range(rng, a0.data(), kN, ctx->get_primes()[0]);
    alea_get_random_uint64_array_in_range(rng, a1.data(), kN, ctx->get_primes()[1]);
    std::vector<std::int64_t> e(kN);
    alea_sample_gaussian_int64_array(rng, e.data(), kN, 3.2);
    alea_free(rng);

    EXPECT_TRUE(std::equal(a0.begin(), a0.end(), key.ax[0][0].residues()));
    EXPECT_TRUE(std::equal(a1.begin(), a1.end(), key.ax[0][1].residues()));
    for (unsigned j = 0; j < 2; ++j) {
        const std::uint64_t q = ctx->get_primes()[j];
        const deb::ModArith arith(kN, q);
        std::vector<std::uint64_t> expected = ops_test::nttOf(e, q);
        std::vector<std::uint64_t> as(kN);
        arith.mulVector(as.data(), (j == 0 ? a0 : a1).data(), sk.bigpolys[0][j].residues(), kN);
        arith.subVector(expected.data(), expected.data(), as.data(), kN);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), key.bx[0][j].residues())) << "prime " << j;
    }
}

// Each row draws a uniform array per prime and then its error. The error is drawn here only to
// keep the replay aligned with the next row's uniform draw.
TEST(OpsKeyGen, PackingRowsDrawTheirUniformRowThenTheirError) {
    const auto ctx = deb::getContext(PRESET_ZOK_QF);
    const deb::deb_sk sk = SecretKeyGenerator::genSecretKey(PRESET_ZOK_QF, makeSeed(40));
    const deb::deb_swk key = KeyGenerator(sk, makeSeed(41)).genModPackKeyZOK(2);

    const auto seed = makeSeed(41);
    alea_state* rng = alea_init(seed.data(), ALEA_ALGORITHM_SHAKE256);
    std::vector<std::uint64_t> a(kN);
    std::vector<std::int64_t> e(kN);
    for (unsigned row = 0; row < 2; ++row) {
        for (unsigned j = 0; j < 2; ++j) {
            alea_get_random_uint64_array_in_range(rng, a.data(), kN, ctx->get_primes()[j]);
            EXPECT_TRUE(std::equal(a.begin(), a.end(), key.ax[row][j].residues())) << "row " << row << " prime " << j;
        }
        alea_sample_gaussian_int64_array(rng, e.data(), kN, 3.2);
    }
    alea_free(rng);
}

// Keys are compared through their bx rows on both primes. The final check shows that successive
// calls on a const generator still advance its stream.
TEST(OpsKeyGen, SameSeedAndSecretGiveTheSameKeys) {
    const deb::deb_sk sk = SecretKeyGenerator::genSecretKey(PRESET_ZOK_QF, makeSeed(22));
    const KeyGenerator first(sk, makeSeed(23));
    const KeyGenerator second(sk, makeSeed(23));
    const auto same = [](const deb::deb_swk& x, const deb::deb_swk& y) {
        for (std::size_t r = 0; r < x.bx.size(); ++r) {
            for (unsigned j = 0; j < 2; ++j) {
                if (!std::equal(x.bx[r][j].residues(), x.bx[r][j].residues() + kN, y.bx[r][j].residues())) {
                    return false;
                }
            }
        }
        return true;
    };
    const deb::deb_swk enc = first.genEncKey();
    EXPECT_TRUE(same(enc, second.genEncKey()));
    EXPECT_TRUE(same(first.genModPackKeyZOK(4), second.genModPackKeyZOK(4)));
    EXPECT_FALSE(same(first.genEncKey(), enc)); // the stream moved on
}

// With IP0 the table holds the single value ZOK_IP0_PRIMES[1]. With FGb, P is the product of
// primes 25 to 29, reduced modulo each of the first 25 primes. Only indices 0, 12 and 24 are
// checked against that product.
TEST(OpsKeyGen, ComputeConstHoldsPModQAndQhat) {
    const KeyGenerator zok(PRESET_ZOK_IP0, makeSeed(24));
    EXPECT_EQ(zok.get_p_mod_q(), std::vector<std::uint64_t>{deb::ZOK_IP0_PRIMES[1]});
    EXPECT_EQ(zok.get_qhat_mod_q(), std::vector<std::uint64_t>{1});

    const KeyGenerator fgb(PRESET_FGb, makeSeed(25));
    ASSERT_EQ(fgb.get_p_mod_q().size(), 25u);
    for (unsigned j : {0u, 12u, 24u}) {
        const std::uint64_t q = deb::FGb_PRIMES[j];
        std::uint64_t expected = 1;
        for (unsigned k = 25; k < 30; ++k) {
            // Each factor is reduced mod q first, so that mulModSlow gets an operand below q.
            expected = zok::detail::mulModSlow(expected, deb::FGb_PRIMES[k] % q, q);
        }
        EXPECT_EQ(fgb.get_p_mod_q()[j], expected) << j;
        EXPECT_EQ(fgb.get_qhat_mod_q()[j], 1u);
    }
}

// Exponent 1 must leave the residues unchanged, and exponent -1 must reverse their order, checked
// here on the second prime. Exponent 5 must change them, and its inverse mod 2N must restore both
// primes. The even exponent 4 has no inverse mod 2N and is refused.
TEST(OpsKeyGen, FrobeniusMapIdentityReversalAndInverse) {
    const KeyGenerator gen(PRESET_ZOK_IP0, makeSeed(26));
    const auto ctx = deb::getContext(PRESET_ZOK_IP0);
    const deb::deb_sk sk = SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(27));
    const deb::deb_bigpoly& s = sk.bigpolys[0];
    deb::deb_bigpoly out(ctx, 2u), back(ctx, 2u);

    gen.frobeniusMapInNTT(s, 1, out);
    EXPECT_TRUE(std::equal(s[0].residues(), s[0].residues() + kN, out[0].residues()));
    gen.frobeniusMapInNTT(s, -1, out);
    EXPECT_TRUE(std::equal(s[1].residues(), s[1].residues() + kN, std::make_reverse_iterator(out[1].residues() + kN)));

    // Since 5^(N/2) = 1 mod 2N, the inverse of 5 is 5^(N/2 - 1).
    const int inverse_of_5 = static_cast<int>(zok::detail::powMod(5, kN / 2 - 1, 2 * kN)); // 5 has order N/2
    gen.frobeniusMapInNTT(s, 5, out);
    EXPECT_FALSE(std::equal(s[0].residues(), s[0].residues() + kN, out[0].residues()));
    gen.frobeniusMapInNTT(out, inverse_of_5, back);
    for (unsigned j = 0; j < 2; ++j) {
        EXPECT_TRUE(std::equal(s[j].residues(), s[j].residues() + kN, back[j].residues()));
    }
    EXPECT_THROW(gen.frobeniusMapInNTT(s, 4, out), std::invalid_argument);
}

// Ranks 3 and 1024 are tested. Each stores all rows of one component back to back, row i and prime
// j at offset (2i + j) * kN, prefilled with 7. Generating with the same seed 43 into these views
// must reproduce the returned key exactly.
TEST(OpsKeyGen, PackingKeyWrittenIntoViewsEqualsTheReturnedKey) {
    const deb::deb_sk sk = SecretKeyGenerator::genSecretKey(PRESET_ZOK_QF, makeSeed(42));
    const auto ctx = deb::getContext(PRESET_ZOK_QF);
    for (const unsigned rank : {3u, 4096u / 4}) {
        const deb::deb_swk returned = KeyGenerator(sk, makeSeed(43)).genModPackKeyZOK(rank);
        // Rows viewing one outside array per component, as the library's containers hold them.
        std::vector<std::uint64_t> a_store(std::size_t{rank} * 2 * kN, 7), b_store(a_store.size(), 7);
        deb::deb_swk viewed(ctx, SWK_MODPACK_ZOK, std::nullopt);
        for (unsigned i = 0; i < rank; ++i) {
            for (auto [rows, store] : {std::pair{&viewed.ax, &a_store}, std::pair{&viewed.bx, &b_store}}) {
                deb::deb_bigpoly& row = rows->emplace_back();
                for (unsigned j = 0; j < 2; ++j)
                    row.emplace_back(ctx->get_primes()[j], store->data() + (2 * i + j) * kN, kN);
            }
        }
        KeyGenerator(sk, makeSeed(43)).genModPackKeyZOK(rank, viewed);
        for (unsigned i = 0; i < rank; ++i) {
            for (unsigned j = 0; j < 2; ++j) {
                ASSERT_TRUE(std::equal(returned.ax[i][j].residues(), returned.ax[i][j].residues() + kN,
                                       a_store.data() + (2 * i + j) * kN))
                    << rank << " row " << i;
                ASSERT_TRUE(std::equal(returned.bx[i][j].residues(), returned.bx[i][j].residues() + kN,
                                       b_store.data() + (2 * i + j) * kN))
                    << rank << " row " << i;
            }
        }
        // Writing into views sets no is_ntt flag; the flag keeps the caller's value.
        EXPECT_FALSE(viewed.bx[0][0].is_ntt); // flags stay the caller's
    }

    // Rows missing or too short: refused before anything is drawn or written.
    const KeyGenerator generator(sk, makeSeed(44));
    deb::deb_swk short_rows = generator.genModPackKeyZOK(2);
    EXPECT_THROW(generator.genModPackKeyZOK(3, short_rows), std::invalid_argument);
    short_rows.bx[1].pop_back();
    EXPECT_THROW(generator.genModPackKeyZOK(2, short_rows), std::invalid_argument);
    const KeyGenerator twin(sk, makeSeed(44));
    twin.genModPackKeyZOK(2);
    const deb::deb_swk expected = twin.genModPackKeyZOK(2);
    const deb::deb_swk next = generator.genModPackKeyZOK(2);
    EXPECT_TRUE(std::equal(next.bx[1][0].residues(), next.bx[1][0].residues() + kN, expected.bx[1][0].residues()));
}

// addTo must add factor[p] * NTT(moved) to every prime, where moved keeps secret[j*k + r] at
// position j*k. b is prefilled with 5 so that overwriting shows up as a failure. Ternary secrets
// in {-1, 0, 1} and wider ones in {-4, ..., 4} exercise both ways of forming the term. k = 3 gives
// 1365 moved entries. k = 8192 exceeds N, so moved stays zero and b must stay 5.
TEST(OpsKeyGen, MovedSecretGadgetAddsTheTransformOfTheMovedClass) {
    // Both ways of forming the term (scaled monomial transforms for ternary secrets with at
    // most four monomials, a transform otherwise) against its definition.
    const auto ctx = deb::getContext(PRESET_ZOK_IP0);
    const std::vector<deb::ModArith> arith = {deb::ModArith(kN, ctx->get_primes()[0]),
                                              deb::ModArith(kN, ctx->get_primes()[1])};
    const std::vector<std::uint64_t> factor = {ctx->get_primes()[1] % ctx->get_primes()[0], 12345};
    std::mt19937 gen(5);
    for (const bool ternary : {true, false}) {
        std::vector<std::int8_t> secret(kN);
        for (std::int8_t& c : secret)
            c = static_cast<std::int8_t>(static_cast<int>(gen() % (ternary ? 3 : 9)) - (ternary ? 1 : 4));
        for (const std::uint64_t k : {4096u, 2048u, 1024u, 512u, 3u, 8192u}) {
            const deb::MovedSecretGadget gadget(arith, factor, 2, k);
            for (const std::uint64_t r : {std::uint64_t{0}, std::min<std::uint64_t>(k - 1, 2)}) {
                deb::deb_bigpoly b(ctx, 2);
                std::vector<std::uint64_t> scratch(kN);
                for (unsigned p = 0; p < 2; ++p) std::fill(b[p].residues(), b[p].residues() + kN, 5);
                gadget.addTo(secret.data(), r, b, scratch.data());
                std::vector<std::int64_t> moved(kN, 0);
                for (std::uint64_t j = 0; k <= kN && j < kN / k; ++j) moved[j * k] = secret[j * k + r];
                for (unsigned p = 0; p < 2; ++p) {
                    std::vector<std::uint64_t> expected = ops_test::nttOf(moved, arith[p].get_prime());
                    arith[p].constMult<1>(expected.data(), factor[p], expected.data(), kN);
                    for (std::uint64_t& v : expected) v = (v + 5) % arith[p].get_prime();
                    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), b[p].residues()))
                        << "k " << k << ", r " << r << ", prime " << p << (ternary ? ", ternary" : "");
                }
            }
        }
    }
}

// A generator without a secret refuses keys that need its own secret, and refuses a
// relinearisation key for a secret from another preset. Further refusals are rank 0, a left
// rotation by N/2 and a right rotation by N. A secret with a prime missing is refused both by
// genEncKey and by the constructor.
TEST(OpsKeyGen, RefusesUnusableRequests) {
    const deb::deb_sk sk = SecretKeyGenerator::genSecretKey(PRESET_ZOK_IP0, makeSeed(28));
    const deb::deb_sk other = SecretKeyGenerator::genSecretKey(PRESET_ZOK_QF, makeSeed(28));
    const KeyGenerator without_secret(PRESET_ZOK_IP0, makeSeed(29));
    const KeyGenerator with_secret(sk, makeSeed(29));
    EXPECT_THROW(without_secret.genEncKey(), std::invalid_argument);
    EXPECT_THROW(without_secret.genModPackKeyZOK(32), std::invalid_argument);
    EXPECT_THROW(without_secret.genRelinKey(other), std::invalid_argument);
    EXPECT_THROW(with_secret.genModPackKeyZOK(0), std::invalid_argument);
    EXPECT_THROW(with_secret.genLeftRotKey(2048), std::invalid_argument);
    EXPECT_THROW(with_secret.genRightRotKey(4096), std::invalid_argument);

    deb::deb_sk broken = sk;
    broken.bigpolys[0].pop_back();
    EXPECT_THROW(with_secret.genEncKey(broken), std::invalid_argument);
    EXPECT_THROW(KeyGenerator(broken, makeSeed(30)), std::invalid_argument);
}

} // namespace
