#include "KeyFixtures.hpp"

#include "api/KeyGeneratorFactory.hpp"
#include "keys/KeyPackData.hpp"
#include "matrix/RalvoKeyPack.hpp"
#include "matrix/RalvoRing.hpp"
#include "matrix/RalvoSecretKey.hpp"

#include <Ralvo/Decryptor.hpp>
#include <Ralvo/Encryptor.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace zok;

namespace {

std::vector<unsigned char> seed(unsigned char byte) { return std::vector<unsigned char>(64, byte); }

// Encrypts a ramp under the pack's key and decrypts it with the key; the largest error.
double roundTripError(const Ralvo::Context& context, const Ralvo::KeyPack& pack, const Ralvo::SecretKey& key,
                      int level) {
    std::vector<double> message(4096);
    for (size_t i = 0; i < message.size(); ++i) message[i] = std::sin(0.01 * double(i));
    Ralvo::CiphertextBase<Ralvo::RLWE> ct(context, false, true);
    Ralvo::Encryptor(context, seed(3)).encryptWithScale<Ralvo::RLWE>(message, pack, ct, level, std::exp2(25.0), false);
    std::vector<double> out;
    Ralvo::Decryptor(context).decryptWithScale<Ralvo::RLWE>(ct, key, out, std::exp2(25.0), false);
    double worst = 0.0;
    for (size_t i = 0; i < message.size(); ++i) worst = std::max(worst, std::fabs(out.at(i) - message[i]));
    return worst;
}

class RalvoKeys : public ::testing::Test {
protected:
    detail::Context context = makeTestContext(ParameterPreset::IP0, 128, EvalMode::MM);
    detail::KeyGenerator generator = detail::makeKeyGenerator(context, seed(7));
    detail::SecretKey sk = generator->genSecKey(std::nullopt);
    const Ralvo::Context& ralvo = detail::ralvoRing();
};

} // namespace

// The matrix mode's ring works over the library's own degree and primes.
TEST_F(RalvoKeys, RingMatchesTheLibraryParameters) {
    EXPECT_EQ(Ralvo::getDegree(ralvo), 4096u);
    EXPECT_EQ(Ralvo::getPrimeList(ralvo),
              (std::vector<uint64_t>{context->getParam()->getPrimeQ(), context->getParam()->getPrimeP()}));
}

// The library's EncKey.bin loads into a Ralvo key pack byte for byte, and what Ralvo
// encrypts under it the converted library key decrypts.
TEST_F(RalvoKeys, LibraryEncryptionKeyServesRalvo) {
    generator->genEncKey(sk);
    std::stringstream library;
    generator->getKeyPack()->getEncKeyBuffer(library);
    detail::RalvoKeyPack pack(context);
    pack.loadEncKeyBuffer(library);
    std::stringstream again;
    pack.getEncKeyBuffer(again);
    EXPECT_EQ(again.str(), library.str());

    const Ralvo::SecretKey converted = detail::toRalvoSecretKey(ralvo, *sk);
    for (int level : {0, 1}) EXPECT_LT(roundTripError(ralvo, pack.ralvoKeyPack, converted, level), 1e-3) << level;

    // Another secret does not decrypt it.
    const Ralvo::SecretKey other = detail::toRalvoSecretKey(ralvo, *generator->genSecKey(std::nullopt));
    EXPECT_GT(roundTripError(ralvo, pack.ralvoKeyPack, other, 0), 1.0);
}

TEST_F(RalvoKeys, GeneratedRalvoEncryptionKeyBelongsToTheKey) {
    const Ralvo::SecretKey converted = detail::toRalvoSecretKey(ralvo, *sk);
    const Ralvo::KeyPack pack = detail::RalvoKeyPack::genRalvoEncKey(converted);
    ASSERT_TRUE(pack.hasEncKey());
    EXPECT_LT(roundTripError(ralvo, pack, converted, 0), 1e-3);
}
