/*
 * Tests the single-context key generator: secret key sampling, reproduction from a seed, and the
 * relations of the encryption, relinearisation and mod-pack keys. It also covers checks on the
 * pack's kind and size, refusal of unusable keys and empty handles, and the blocked-mode shared-A
 * switch and mod-pack keys. Keys are checked by relation through rowNoise and expectSmallRow,
 * which require small noise after removing the term a row should carry. Stored bytes are compared
 * only where reproduction is tested.
 */
#include "KeyFixtures.hpp"
#include "KeyRelations.hpp"

#include "api/KeyGeneratorFactory.hpp"
#include "api/KeyPackFactory.hpp"
#include "query/VariadicKeyType.hpp"

#include <zok/Error.hpp>
#include <zok/KeyGenerator.hpp>
#include <zok/KeyPack.hpp>
#include <zok/SecretKey.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

using namespace zok;
using detail::KeyPackData;
using detail::SecretKeyData;

namespace {

// Ring degree; each slot of a variadic key holds kN coefficients, so slot i starts at offset i ×
// kN.
constexpr size_t kN = 4096;
constexpr int64_t kNoiseBound = 64; // engine Gaussian (sigma 3.2) and binomial (eta 21) errors

std::vector<unsigned char> seed(unsigned char value) { return std::vector<unsigned char>(64, value); }

// A dynamic_cast on a reference throws std::bad_cast if the generator's pack is not the library's
// KeyPackData.
KeyPackData& packOf(detail::KeyGeneratorInterface& generator) {
    return dynamic_cast<KeyPackData&>(*generator.getKeyPack());
}

// Runs one save call into a string stream and returns the bytes, so saved keys from two runs can
// be compared.
template <typename Write>
std::string bytesOf(Write write) {
    std::stringstream out;
    write(out);
    return out.str();
}

// Poly 0 holds the b parts and poly 1 the a parts, as expectSmallRow uses them; prime 0 is the Q
// side and prime 1 the P side.
const unsigned long* slotOf(const detail::VariadicKeyType& key, int poly, int prime, size_t i) {
    return key.getPolyData(poly, prime, static_cast<int>(i * kN));
}

// Row noise of a variadic key slot pair under s, carrying P f on the Q side.
void expectSmallRow(const detail::ContextImpl& ctx, const detail::VariadicKeyType& key, size_t bSlot, size_t aSlot,
                    const SecretKeyData& s, const unsigned long* fNtt) {
    // Only the Q side carries the term fNtt; the P-side row must decrypt under s to noise alone.
    EXPECT_LE(maxAbs(rowNoise(ctx, true, slotOf(key, 0, 0, bSlot), slotOf(key, 1, 0, aSlot), s.qArray.data(), fNtt)),
              kNoiseBound);
    EXPECT_LE(maxAbs(rowNoise(ctx, false, slotOf(key, 0, 1, bSlot), slotOf(key, 1, 1, aSlot), s.pArray.data())),
              kNoiseBound);
}

size_t nonzeros(const SecretKeyData& sk) {
    return size_t(std::count_if(sk.coeffs.begin(), sk.coeffs.end(), [](int64_t c) { return c != 0; }));
}

} // namespace

// Without given coefficients the key is ternary with exactly 2730 non-zero entries. Given
// coefficients are copied as they are, even outside −1 to 1.
TEST(KeyGeneration, SecretKeysAreTernaryWithWeight2730OrTheGivenCoefficients) {
    const auto context = makeTestContext();
    auto generator = detail::makeKeyGenerator(context, std::nullopt);
    const auto sk = generator->genSecKey(std::nullopt);
    EXPECT_TRUE(sk->loaded);
    EXPECT_EQ(nonzeros(*sk), 2730u);
    EXPECT_TRUE(std::all_of(sk->coeffs.begin(), sk->coeffs.end(), [](int64_t c) { return c >= -1 && c <= 1; }));
    // The serialized size is fixed, whatever coefficients the key holds.
    EXPECT_EQ(serialized(*sk).size(), 98361u);

    std::vector<int> given(kN, 0);
    const auto zero = generator->genSecKey(given.data());
    EXPECT_TRUE(zero->loaded);
    EXPECT_EQ(nonzeros(*zero), 0u);
    given[7] = -1;
    // The value 5 lies outside the ternary range, yet it is still accepted and stored.
    given[9] = 5;
    const auto custom = generator->genSecKey(given.data());
    EXPECT_EQ(custom->coeffs[7], -1);
    EXPECT_EQ(custom->coeffs[9], 5);
    // The engine's copy keeps −1 as the byte 0xFF, its two's-complement form.
    EXPECT_EQ(static_cast<uint8_t>(custom->debKey.coeffs[7]), 0xFF);
    EXPECT_THROW(generator->genSecKey(static_cast<const int*>(nullptr)), InvalidInputError);
}

TEST(KeyGeneration, SameSeedReproducesSecretEncryptionAndRelinKeysButNotModPackKeys) {
    // Dimension 128 in flat mode gives pad rank 128, so the evaluation stream is 1 + 131072 × 129
    // bytes.
    const Context context = makeContext(ParameterPreset::IP0, DeviceType::CPU, 128, EvalMode::FLAT);
    std::vector<std::string> enc, eval, secret;
    for (int run = 0; run < 2; ++run) {
        KeyPack pack = makeKeyPack(context);
        KeyGenerator generator = makeKeyGenerator(context, pack, seed(3));
        SecretKey sk = generator.genSecKey();
        generator.genPubKeys(sk);
        secret.push_back(serialized(**getImpl(sk)));
        enc.push_back(bytesOf([&](std::ostream& o) { pack.saveEncKey(o); }));
        eval.push_back(bytesOf([&](std::ostream& o) { pack.saveEvalKey(o); }));
    }
    EXPECT_EQ(secret[0], secret[1]);
    EXPECT_EQ(enc[0], enc[1]);
    ASSERT_EQ(eval[0].size(), 1 + 131072u * 129);
    // The leading byte plus the 131072-byte relinearisation key. That key repeats across runs,
    // while the mod-pack bytes after it differ even under the same seed.
    const size_t relinEnd = 1 + 4 * 32768;
    EXPECT_EQ(eval[0].substr(0, relinEnd), eval[1].substr(0, relinEnd));
    EXPECT_NE(eval[0].substr(relinEnd), eval[1].substr(relinEnd));

    KeyGenerator other = makeKeyGenerator(context, seed(4));
    EXPECT_NE(serialized(**getImpl(other.genSecKey())), secret[0]);
}

TEST(KeyGeneration, PublicKeysSatisfyTheirRelations) {
    const auto context = makeTestContext(); // FLAT, pad rank 128
    auto generator = detail::makeKeyGenerator(context, seed(5));
    const auto sk = generator->genSecKey(std::nullopt);
    // genEncKey alone sets only encKeyLoaded; the evaluation keys stay unloaded until genPubKeys
    // runs.
    generator->genEncKey(sk);
    KeyPackData& pack = packOf(*generator);
    EXPECT_TRUE(pack.encKeyLoaded);
    EXPECT_FALSE(pack.evalKeyLoaded);
    generator->genPubKeys(sk);
    EXPECT_TRUE(pack.evalKeyLoaded);
    const auto& ctx = *context;
    // The engine keys view the library's arrays, as after a load.
    EXPECT_EQ(pack.debEncKey.ax[0][0].residues(), pack.encKey.getPolyData(1, 0));
    EXPECT_EQ(pack.debRelinKey.bx[0][1].residues(), pack.relinKey.getPolyData(0, 1));
    // Mod-pack row 3 starts at offset 3 × 4096 in the library's array, and the engine's row 3
    // points exactly there.
    EXPECT_EQ(pack.debModPackKey.bx[3][0].residues(), pack.modPackKey.getPolyData(0, 0, 3 * 4096));

    const auto& enc = pack.encKey;
    // Both primes of the encryption key must decrypt to small noise under s, so it encrypts zero.
    EXPECT_LE(maxAbs(rowNoise(ctx, true, enc.getPolyData(0, 0), enc.getPolyData(1, 0), sk->qArray.data())),
              kNoiseBound);
    EXPECT_LE(maxAbs(rowNoise(ctx, false, enc.getPolyData(0, 1), enc.getPolyData(1, 1), sk->pArray.data())),
              kNoiseBound);

    detail::Poly square{};
    ctx.multModQ(span<const unsigned long>(sk->qArray.data(), kN), span<const unsigned long>(sk->qArray.data(), kN),
                 span<unsigned long>(square.data(), kN));
    const auto& relin = pack.relinKey;
    EXPECT_LE(
        maxAbs(rowNoise(ctx, true, relin.getPolyData(0, 0), relin.getPolyData(1, 0), sk->qArray.data(), square.data())),
        kNoiseBound);

    // Mod-pack row i carries s'_i = sum_j s[j r + r - 1 - i] X^(j r).
    const size_t r = 128;
    ASSERT_EQ(pack.modPackKey.getSize(), r * kN);
    // Samples the first, second, an inner and the last of the 128 mod-pack rows.
    for (size_t i : {size_t(0), size_t(1), size_t(77), r - 1}) {
        std::vector<int64_t> packed(kN, 0);
        // Builds s'_i from the comment above. For i = 0, the coefficient at 0 is s[127] and the
        // one at 128 is s[255]; for i = 1 they are s[126] and s[254].
        for (size_t j = 0; j < kN / r; ++j) packed[j * r] = sk->coeffs[j * r + r - 1 - i];
        const detail::Poly f = nttOfSigned(ctx, packed.data());
        expectSmallRow(ctx, pack.modPackKey, i, i, *sk, f.data());
    }
}

TEST(KeyGeneration, KeyPacksMustBeOfTheModesKind) {
    const auto flat = makeTestContext();
    const auto mm = makeTestContext(ParameterPreset::IP0, 128, EvalMode::MM);
    std::shared_ptr<detail::IKeyPack> flatPack = detail::makeKeyPack(flat);
    std::shared_ptr<detail::IKeyPack> mmPack = detail::makeKeyPack(mm);
    std::shared_ptr<detail::IKeyPack> none;
    // A flat pack for an MM context, an MM pack for a flat context and a null pack all fail the
    // same cast, with the same message.
    for (auto [context, pack] : {std::pair{mm, flatPack}, std::pair{flat, mmPack}, std::pair{flat, none}}) {
        try {
            detail::makeKeyGenerator(context, pack, std::nullopt);
            FAIL();
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Failed to cast KeyPack");
        }
    }
    // A seed the generator refuses is reported before the pack's kind.
    expectError<std::invalid_argument>([&] { detail::makeKeyGenerator(mm, flatPack, std::vector<unsigned char>(8)); },
                                       "Seed must hold at least 64 bytes");
    // A pack for a context of another pad rank would be sized wrongly.
    std::shared_ptr<detail::IKeyPack> wide = detail::makeKeyPack(makeTestContext(ParameterPreset::IP0, 256));
    // A pack built for pad rank 256 is refused for a context of pad rank 128, even though both are
    // the library's kind.
    EXPECT_THROW(detail::makeKeyGenerator(flat, wide, std::nullopt), InvalidInputError);

    // Without a pack even mode MM owns the library's key pack.
    auto own = detail::makeKeyGenerator(mm, std::nullopt);
    // Without a given pack even MM mode gets a KeyPackData, unlike the external pack used in the
    // next test.
    EXPECT_NE(std::dynamic_pointer_cast<KeyPackData>(own->getKeyPack()), nullptr);
}

TEST(KeyGeneration, MatrixModeWithARalvoPackRefusesWhatNeedsTheLibrarysPack) {
    const auto mm = makeTestContext(ParameterPreset::IP0, 128, EvalMode::MM);
    std::shared_ptr<detail::IKeyPack> pack = detail::makeKeyPack(mm);
    // The generator accepts the MM pack and keeps that very pack, as the check below it confirms;
    // only secret key sampling stays usable with it.
    auto generator = detail::makeKeyGenerator(mm, pack, std::nullopt);
    const auto sk = generator->genSecKey(std::nullopt);
    EXPECT_TRUE(sk->loaded);
    EXPECT_EQ(generator->getKeyPack(), pack);
    const std::vector<detail::SecretKey> keys{sk};
    const std::vector<std::function<void()>> refused = {
        [&] { generator->genEncKey(sk); },
        [&] { generator->genRelinKey(sk); },
        [&] { generator->genModPackKey(sk); },
        [&] { generator->genPubKeys(sk); },
        [&] { generator->genSwitchKey(sk, keys); },
        [&] { generator->genSharedASwitchKey(sk, keys); },
        [&] { generator->genAdditiveSharedASwitchKey(sk, keys); },
        [&] { generator->genSharedAModPackKey(sk, keys); },
        [&] { generator->genCCSharedAModPackKey(sk, keys); },
    };
    // Every call that would write keys into the library's pack throws NotSupportedError with this
    // pack.
    for (const auto& call : refused) EXPECT_THROW(call(), NotSupportedError);
}

TEST(KeyGeneration, UnusableSecretKeysAreRefused) {
    const auto context = makeTestContext();
    auto generator = detail::makeKeyGenerator(context, std::nullopt);
    // The checks are a null key, a key never loaded, and a key of another preset, whether passed
    // directly or inside a list.
    EXPECT_THROW(generator->genEncKey(nullptr), InvalidInputError);
    EXPECT_THROW(generator->genPubKeys(detail::makeSecKey(context)), KeyNotLoadedError);
    const auto qfKey = makePatternKey(makeTestContext(ParameterPreset::QF0));
    EXPECT_THROW(generator->genRelinKey(qfKey), InvalidInputError);
    EXPECT_THROW(generator->genSwitchKey(generator->genSecKey(std::nullopt), {qfKey}), InvalidInputError);
    // None of the refused calls left a key behind: the encryption key is still unloaded.
    EXPECT_FALSE(packOf(*generator).encKeyLoaded);
}

TEST(KeyGeneration, EmptyPublicHandlesThrowInsteadOfCrashing) {
    // A handle built from nullptr throws InvalidInputError on use.
    KeyGenerator empty(nullptr);
    try {
        empty.genSecKey();
        FAIL();
    } catch (const InvalidInputError& e) {
        EXPECT_STREQ(e.what(), "[InvalidInputError] KeyGenerator handle is empty");
    }
    KeyGenerator generator = makeKeyGenerator(makeContext(ParameterPreset::IP0, DeviceType::CPU, 32, EvalMode::FLAT));
    SecretKey noKey(nullptr);
    EXPECT_THROW(generator.genPubKeys(noKey), InvalidInputError);
    // A SealInfo around an empty pointer is refused the same way.
    EXPECT_THROW(SealInfo(std::shared_ptr<detail::SealInfo>()).getSealMode(), InvalidInputError);
}

TEST(KeyGeneration, MultiSecKeyGivesOneKeyPerRankEntry) {
    auto generator = detail::makeKeyGenerator(makeTestContext(ParameterPreset::IP0, 1024, EvalMode::BLOCKED), seed(6));
    const auto keys = generator->genMultiSecKey();
    // A blocked 1024-dimension context yields 32 secret keys, each distinct and loaded.
    ASSERT_EQ(keys.size(), 32u);
    EXPECT_NE(keys[0]->coeffs, keys[1]->coeffs);
    EXPECT_TRUE(std::all_of(keys.begin(), keys.end(), [](const auto& k) { return k->loaded; }));
}

class SharedAKeys : public ::testing::Test {
protected:
    // BLOCKED, dimension 32: rank and pad rank 32.
    detail::Context context = makeTestContext(ParameterPreset::IP0, 32, EvalMode::BLOCKED);
    // keyMaker, with seed 7, supplies the secrets. The generator under test has its own seed 8, so
    // a sampler replayed from seed 8 repeats its draws exactly.
    detail::KeyGenerator keyMaker = detail::makeKeyGenerator(context, seed(7));
    detail::SecretKey sk = keyMaker->genSecKey(std::nullopt);
    std::vector<detail::SecretKey> keys = keyMaker->genMultiSecKey();
    detail::KeyGenerator generator = detail::makeKeyGenerator(context, seed(8));
    KeyPackData& pack = packOf(*generator);
    const detail::ContextImpl& ctx = *context;
};

TEST_F(SharedAKeys, SwitchKeysFollowTheSamplersDrawOrder) {
    generator->genSwitchKey(sk, {keys[0], keys[1]});
    ASSERT_EQ(pack.switchKeys.getSize(), 2 * kN);

    // Key 0 draws a mod Q, a mod P, then e, from the generator's first sampler draws.
    detail::RandomSampler replay(context, seed(8));
    // The replay draws in the generator's order: a mod Q, a mod P, then the Gaussian error on both
    // sides.
    detail::Poly aQ{}, aP{}, eQ{}, eP{};
    replay.sampleUniformModQ(span<unsigned long>(aQ.data(), kN));
    replay.sampleUniformModP(span<unsigned long>(aP.data(), kN));
    replay.sampleGaussian(span<unsigned long>(eQ.data(), kN), span<unsigned long>(eP.data(), kN));
    const uint64_t q = ctx.getParam()->getPrimeQ(), p = ctx.getParam()->getPrimeP();
    // The key stores the negated a, q − a mod Q and p − a mod P, so b + a·s leaves the error.
    EXPECT_EQ(slotOf(pack.switchKeys, 1, 0, 0)[10], q - aQ[10]);
    EXPECT_EQ(slotOf(pack.switchKeys, 1, 1, 0)[10], p - aP[10]);
    const auto noise = rowNoise(ctx, true, slotOf(pack.switchKeys, 0, 0, 0), slotOf(pack.switchKeys, 1, 0, 0),
                                sk->qArray.data(), keys[0]->qArray.data());
    // The noise equals the replayed Gaussian error exactly, read as a centred value: residues
    // above q/2 stand for negative numbers.
    for (size_t i = 0; i < kN; ++i) ASSERT_EQ(noise[i], eQ[i] > q / 2 ? int64_t(eQ[i] - q) : int64_t(eQ[i]));
    expectSmallRow(ctx, pack.switchKeys, 1, 1, *sk, keys[1]->qArray.data());

    // An empty key list empties the switch keys instead of keeping the previous ones.
    generator->genSwitchKey(sk, {});
    EXPECT_EQ(pack.switchKeys.getSize(), 0u);
}

TEST_F(SharedAKeys, SharedASwitchKeyRowsShareTheirAAndCarrySkOnTheDiagonal) {
    const size_t n = 3;
    generator->genSharedASwitchKey(sk, {keys[0], keys[1], keys[2]});
    EXPECT_EQ(pack.keyCount, 3);
    const auto& key = pack.sharedASwitchKeys;
    // There are n × n b slots but only n a slots: rows that share an index j share one a.
    EXPECT_EQ(key.matrix().getPoly(0, 0).size(), n * n * kN);
    EXPECT_EQ(key.matrix().getPoly(1, 0).size(), n * kN);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            expectSmallRow(ctx, key, j * n + i, j, *keys[i], i == j ? sk->qArray.data() : nullptr);
}

TEST_F(SharedAKeys, AdditiveChainEncryptsTheDocumentedMultiples) {
    const size_t n = 3;
    generator->genAdditiveSharedASwitchKey(sk, {keys[0], keys[1], keys[2]});
    // Additive switch key i decrypts under keys[i] and carries sk.
    for (size_t i = 0; i < n; ++i) expectSmallRow(ctx, pack.additiveSwitchKeys, i, i, *keys[i], sk->qArray.data());
    ASSERT_EQ(pack.additiveChain.size(), n);
    EXPECT_EQ(pack.keyCount, 3);
    // The last chain entry stays empty; entry m, for m from 0 to n − 2, holds 2k b slots and two a
    // slots, with k = m + 2.
    EXPECT_EQ(pack.additiveChain[2].matrix().getPoly(0, 0).size(), 0u);
    for (size_t m = 0; m + 1 < n; ++m) {
        const auto& entry = pack.additiveChain[m];
        const size_t k = m + 2;
        ASSERT_EQ(entry.matrix().getPoly(0, 1).size(), 2 * k * kN);
        ASSERT_EQ(entry.matrix().getPoly(1, 1).size(), 2 * kN);
        // For each earlier key u, b slot u with a slot 0 carries that key itself, and b slot k + u
        // with a slot 1 carries nothing. For key m + 1 the carried terms swap.
        for (size_t u = 0; u <= m; ++u) {
            expectSmallRow(ctx, entry, u, 0, *keys[u], keys[u]->qArray.data());
            expectSmallRow(ctx, entry, k + u, 1, *keys[u], nullptr);
        }
        expectSmallRow(ctx, entry, m + 1, 0, *keys[m + 1], nullptr);
        expectSmallRow(ctx, entry, 2 * m + 3, 1, *keys[m + 1], keys[m + 1]->qArray.data());
    }
}

TEST_F(SharedAKeys, ModPackKeysOverSeveralSecretsPackTheirCoefficientClasses) {
    const size_t r = 32;
    // With one of the 32 secrets missing, both kinds are refused; the count must match the rank.
    EXPECT_THROW(generator->genSharedAModPackKey(sk, {keys.begin(), keys.begin() + 31}), InvalidInputError);
    EXPECT_THROW(generator->genCCSharedAModPackKey(sk, {keys.begin(), keys.begin() + 31}), InvalidInputError);
    generator->genSharedAModPackKey(sk, keys);
    generator->genCCSharedAModPackKey(sk, keys);
    EXPECT_TRUE(pack.sharedAModPackFlag);
    EXPECT_TRUE(pack.ccSharedAModPackFlag);
    ASSERT_EQ(pack.sharedAModPackKeys.getSize(), r * kN);

    // The negacyclic integer product sk * keys[t].
    auto product = [&](size_t t) {
        std::vector<int64_t> h(kN, 0);
        for (size_t a = 0; a < kN; ++a)
            for (size_t b = 0; b < kN; ++b) {
                const int64_t v = sk->coeffs[a] * keys[t]->coeffs[b];
                // Negacyclic wrap: since X^N = −1, a product term at index a + b ≥ N goes to a + b
                // − N with its sign flipped.
                if (a + b < kN)
                    h[a + b] += v;
                else
                    h[a + b - kN] -= v;
            }
        return h;
    };
    std::vector<std::vector<int64_t>> products;
    for (size_t t = 0; t < r; ++t) products.push_back(product(t));

    for (size_t i : {size_t(0), size_t(5), r - 1}) {
        std::vector<int64_t> g(kN), gcc(kN);
        for (size_t u = 0; u < kN / r; ++u)
            for (size_t t = 0; t < r; ++t) {
                // For row i, slot u·r + t takes the coefficient (u + 1)·r − 1 − i of secret t. For
                // i = 0 and u = 0, every t reads index 31, and gcc does the same from the
                // products.
                g[u * r + t] = keys[t]->coeffs[(u + 1) * r - 1 - i];
                gcc[u * r + t] = products[t][(u + 1) * r - 1 - i];
            }
        expectSmallRow(ctx, pack.sharedAModPackKeys, i, i, *sk, nttOfSigned(ctx, g.data()).data());
        expectSmallRow(ctx, pack.ccSharedAModPackKeys, i, i, *sk, nttOfSigned(ctx, gcc.data()).data());
    }
}

TEST(EmptyContextHandle, EveryEntryPointRefusesIt) {
    Context empty = makeContext(ParameterPreset::IP0, DeviceType::CPU, 128, EvalMode::FLAT);
    // Moving from the handle leaves `empty` empty, which is the state each call below must refuse.
    const Context taken = std::move(empty);
    std::stringstream stream;
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"makeSecKey", [&] { makeSecKey(empty); }},
        {"makeKeyPack", [&] { makeKeyPack(empty); }},
        {"makeKeyPack(path)", [&] { makeKeyPack(empty, std::string("unused")); }},
        {"makeKeyPack(stream)", [&] { makeKeyPack(empty, stream); }},
        {"makeKeyGenerator", [&] { makeKeyGenerator(empty); }},
        {"makeKeyGenerator(pack)",
         [&] {
             auto pack = makeKeyPack(makeContext(ParameterPreset::IP0, DeviceType::CPU, 128, EvalMode::FLAT));
             makeKeyGenerator(empty, pack);
         }},
        {"getDeviceType", [&] { empty.getDeviceType(); }},
        {"getEvalMode", [&] { empty.getEvalMode(); }},
        {"getScaleFactor", [&] { empty.getScaleFactor(); }},
        {"getPadRank", [&] { empty.getPadRank(); }},
        {"getShowDim", [&] { empty.getShowDim(); }},
        {"getRank", [&] { getRank(empty); }},
    };
    for (const auto& [name, action] : cases) {
        SCOPED_TRACE(name);
        // Every entry point, getters included, throws the same InvalidInputError message for an
        // empty handle.
        expectError<InvalidInputError>(action, "[InvalidInputError] Context handle is empty");
    }
}
