// Seeded keys, ciphertexts and decryptions pinned by their SHA3-256 digests at every kernel
// level: a faster sampler, transform or key loop must reproduce every residue and every
// decrypted value of the earlier code, bit for bit.
#include "OpsTestSupport.hpp"

#include "core/SimdTestSupport.hpp"
#include "engine/Decryptor.hpp"
#include "engine/Encryptor.hpp"
#include "engine/KeyGenerator.hpp"
#include "engine/SecretKeyGenerator.hpp"
#include "random/fips202.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using ops_test::makeSeed;

class Digest {
public:
    void add(const deb::deb_bigpoly& p) {
        for (const deb::deb_poly& poly : p) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(poly.residues());
            data_.insert(data_.end(), bytes, bytes + poly.size() * sizeof(std::uint64_t));
        }
    }
    void add(const deb::deb_swk& key) {
        for (const deb::deb_bigpoly& row : key.bx) add(row);
        for (const deb::deb_bigpoly& row : key.ax) add(row);
    }
    void add(const deb::deb_cipher& ct) {
        for (const deb::deb_bigpoly& component : ct.bigpolys) add(component);
    }
    void add(const deb::deb_coeff& values) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
        data_.insert(data_.end(), bytes, bytes + values.size() * sizeof(double));
    }
    std::string hex() const {
        unsigned char out[zok::detail::fips202::kSha3_256Bytes];
        zok::detail::fips202::sha3_256(out, data_.data(), data_.size());
        std::string text;
        char digit[3];
        for (const unsigned char b : out) {
            std::snprintf(digit, sizeof digit, "%02x", b);
            text += digit;
        }
        return text;
    }

private:
    std::vector<unsigned char> data_;
};

// The public keys a FLAT context of pad rank k needs: encryption, relinearisation and
// mod-pack key (the last from its own seeded generator, as the library's pack key).
std::string publicKeysDigest(deb_preset_t preset, unsigned pack_rank) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(preset, makeSeed(60));
    const deb::KeyGenerator generator(sk, makeSeed(61));
    Digest digest;
    digest.add(generator.genEncKey());
    digest.add(generator.genRelinKey());
    digest.add(deb::KeyGenerator(sk, makeSeed(62)).genModPackKeyZOK(pack_rank));
    return digest.hex();
}

// Public- and secret-key ciphertexts at both levels, in NTT form and as coefficients, and
// (in the second digest) what the coefficient-form ones decrypt to.
std::pair<std::string, std::string> ciphertextsDigest(deb_preset_t preset) {
    const deb::deb_sk sk = deb::SecretKeyGenerator::genSecretKey(preset, makeSeed(63));
    const deb::deb_swk key = deb::KeyGenerator(sk, makeSeed(64)).genEncKey();
    deb::Encryptor encryptor(preset, makeSeed(65));
    deb::deb_coeff message(784);
    for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<double>(i % 17) / 16.0 - 0.5;
    const deb::Decryptor decryptor(preset);
    Digest digest, decrypted;
    for (const int level : {0, 1}) {
        for (const bool keep_ntt : {true, false}) {
            const deb::EncryptOptions options{33554432.0, level, keep_ntt};
            deb::deb_cipher pk = ops_test::emptyCipher(preset);
            encryptor.encrypt(&message, key, pk, options);
            digest.add(pk);
            deb::deb_cipher sk_ct = ops_test::emptyCipher(preset);
            encryptor.encrypt(&message, sk, sk_ct, options);
            digest.add(sk_ct);
            if (keep_ntt) continue;
            for (const deb::deb_cipher* ct : {&pk, &sk_ct}) {
                deb::deb_coeff out(4096);
                decryptor.decrypt(*ct, sk, &out, 0.0);
                decrypted.add(out);
            }
        }
    }
    return {digest.hex(), decrypted.hex()};
}

using OpsOutputDigest = zok::test::SimdLevelTest;

TEST_P(OpsOutputDigest, PublicKeysOfSeveralPackRanks) {
    // Pack rank 1 moves the whole secret, 32 and 64 are those of FLAT dimensions 32 and 64,
    // 1024 leaves four coefficients per moved secret.
    const std::tuple<deb_preset_t, unsigned, const char*> cases[] = {
        {PRESET_ZOK_QF, 1, "a3f02f0c037e752d3ee2c6b258dddb029347fc319bf1dd746e85c397ff3e9ff3"},
        {PRESET_ZOK_QF, 32, "c795b88f1ba5a7d7285b5e83e3250eb3d91d2a807fe5e2074cb11fbc3f1bbca3"},
        {PRESET_ZOK_QF, 64, "3c94196a1ec0bd109456984a69bd6cfb4256471a46c1a8c3d655caed58ba65df"},
        {PRESET_ZOK_IP0, 2, "3cbe97ebd79e62790a9e0586edc8d1c338c58a0aba8220183b47a0b46209e965"},
        {PRESET_ZOK_IP0, 64, "84b21b8011b76db8986ef1a341ecc7fb1d646aca0033d431db2ebea49dd3f3aa"},
        {PRESET_ZOK_IP0, 1024, "a43cce94401ec6a3d5ce2c70f8bef95434b1b0ef97658b399adbf5694d8c4836"},
    };
    for (const auto& [preset, rank, expected] : cases) {
        EXPECT_EQ(publicKeysDigest(preset, rank), expected) << "preset " << preset << ", pack rank " << rank;
    }
}

TEST_P(OpsOutputDigest, CiphertextsAtBothLevelsAndTheirDecryptions) {
    const auto qf = ciphertextsDigest(PRESET_ZOK_QF), ip0 = ciphertextsDigest(PRESET_ZOK_IP0);
    EXPECT_EQ(qf.first, "f0d7310c84e9cd92d520454e7f5068296a8f6d873d96d82a097f605eace437d1");
    EXPECT_EQ(ip0.first, "1062c8490045025f64e833290681d893c87f0e6db194d7785338ee29ad127841");
    // Both presets decrypt the same seeded message to the same values.
    const char* decrypted = "f2859a7bfbd2882ddada15f0ef62ff73145d03d50cbfa26dabe640f519653328";
    EXPECT_EQ(qf.second, decrypted);
    EXPECT_EQ(ip0.second, decrypted);
}

INSTANTIATE_TEST_SUITE_P(AllKernels, OpsOutputDigest, testing::ValuesIn(zok::test::kAllLevels), zok::test::levelName);

} // namespace
