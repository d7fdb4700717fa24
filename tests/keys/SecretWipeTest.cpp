// Secret material leaves nothing behind in released heap blocks: every block freed
// while a secret is in use is searched for windows of that secret just before it
// goes back to the allocator.
#include "KeyFixtures.hpp"
#include "ReleaseProbe.hpp"
#include "TempDir.hpp"

#include "base/SecureWipe.hpp"
#include "engine/SecretKeyGenerator.hpp"
#include "engine/Serialize.hpp"

#include <zok/Decryptor.hpp>
#include <zok/Encryptor.hpp>
#include <zok/KeyGenerator.hpp>
#include <zok/KeyPack.hpp>
#include <zok/MultiKeyGenerator.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace zok;

const std::vector<unsigned char> kSeed(64, 3);

std::string window(const void* data, size_t bytes) { return std::string(static_cast<const char*>(data), bytes); }

// Windows of the secret in each of its forms: 64-bit coefficients, the engine's
// 8-bit coefficients, the residues modulo Q (from their first words: a file read through a
// stream buffer leaves the start of the key in it) and the engine's serialized key.
std::vector<std::string> windowsOf(const detail::SecretKeyData& sk) {
    detail::SecretStream engine;
    deb::serializeToStream(sk.debKey, engine);
    const detail::SecretString engineForm = std::move(engine).str();
    return {window(sk.coeffs.data() + 1000, 512), window(sk.debKey.coeffs.data() + 2000, 64),
            window(sk.qArray.data() + 3000, 256), window(sk.qArray.data() + 8, 256),
            window(engineForm.data() + 512, 128), window(engineForm.data() + 4096, 128)};
}

SecretKey generate(const Context& context, KeyPack& pack) {
    KeyGenerator generator = makeKeyGenerator(context, pack, kSeed);
    SecretKey sk = generator.genSecKey();
    generator.genPubKeys(sk);
    return sk;
}

struct Keys {
    Context context = makeContext(ParameterPreset::QF0, DeviceType::CPU, 4, EvalMode::FLAT);
    KeyPack pack = makeKeyPack(context);
    SecretKey sk = generate(context, pack);
    detail::SecretKeyData& data() const { return **getImpl(sk); }
};

struct Case {
    const char* name;
    std::function<void()> run;
};

// Runs each case with the probe watching for the patterns; no released block may hold one.
void expectNoReleasedCopies(const std::vector<std::string>& patterns, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wipetest::watchFor(patterns);
        c.run();
        wipetest::stopWatching();
        EXPECT_EQ(wipetest::releasedHolding(), 0u);
    }
}

TEST(SecretWipeTest, ReleasedBlocksHoldNoSecret) {
    const Keys keys;
    TempDir dir;
    const detail::SealInfo seal(SealMode::AES_KEK, 0, 0, std::string(), std::vector<unsigned char>(32, 9));
    const std::vector<Case> cases = {
        {"key generation from the same seed", [&] { Keys again; }},
        {"secret-key stream written and read",
         [&] {
             detail::SecretStream stream;
             keys.data().serialize(stream);
             detail::SecretKeyData copy(*getImpl(keys.context));
             copy.deserialize(stream);
         }},
        {"sealed key file written and read",
         [&] {
             detail::SecretKeyData copy(keys.data());
             copy.sealInfo = seal;
             copy.saveSealedSecKey(dir.file("sealed.bin"));
             detail::makeSecKey(dir.file("sealed.bin"), seal);
         }},
        {"plain key file written and read",
         [&] {
             keys.data().saveSecKey(dir.file("plain.bin"));
             detail::makeSecKey(dir.file("plain.bin"), std::nullopt);
         }},
        {"engine secret key file written and read",
         [&] {
             deb::SecretKeyGenerator::saveSecret(keys.data().debKey, dir.file("engine.bin"));
             deb::deb_sk loaded;
             deb::SecretKeyGenerator::loadSecret(loaded, dir.file("engine.bin"));
         }},
        {"engine secret key written and read",
         [&] {
             detail::SecretStream stream;
             deb::serializeToStream(keys.data().debKey, stream);
             deb::SecretKeyGenerator::readSecret(stream, "stream");
         }},
        {"encryption and decryption",
         [&] {
             const Query query = makeEncryptor(keys.context, keys.pack).encrypt({1, 2, 3, 4}, EncodeType::QUERY, 1);
             makeDecryptor(keys.context).decrypt(query, keys.sk, std::nullopt);
         }},
    };
    const std::vector<std::string> secret = windowsOf(keys.data());
    expectNoReleasedCopies(secret, cases);

    // The probe does see a copy released without wiping, and the wiping allocator clears it.
    wipetest::watchFor(secret);
    auto plain = std::make_unique<std::vector<char>>(secret[0].begin(), secret[0].end());
    plain.reset();
    auto wiped = std::make_unique<detail::SecretVector<char>>(secret[0].begin(), secret[0].end());
    wiped.reset();
    wipetest::stopWatching();
    EXPECT_EQ(wipetest::releasedHolding(), 1u);
}

// A generator's seed determines every key it makes: no copy of it is released
// unwiped, neither by a key generator nor by a key directory's.
TEST(SecretWipeTest, ReleasedBlocksHoldNoSeed) {
    std::vector<unsigned char> seed(64);
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<unsigned char>(0xA0 + i);
    const Context context = makeContext(ParameterPreset::IP0, DeviceType::CPU, 32, EvalMode::FLAT);
    TempDir dir;
    const std::vector<Case> cases = {
        {"key generator",
         [&] {
             KeyPack pack = makeKeyPack(context);
             KeyGenerator generator = makeKeyGenerator(context, pack, seed);
             SecretKey sk = generator.genSecKey();
             generator.genPubKeys(sk);
         }},
        {"key directory",
         [&] {
             SealInfo none(SealMode::NONE);
             MultiKeyGenerator generator({context}, dir.file("keys"), none, seed);
             generator.generate_keys();
         }},
    };
    expectNoReleasedCopies({window(seed.data() + 8, 48)}, cases);
}

} // namespace
