#pragma once

#include "keys/KeyPackData.hpp"
#include "keys/SecretKeyImpl.hpp"

#include "engine/KeyGenerator.hpp"
#include "random/Sampler.hpp"

#include <zok/Context.hpp>
#include <zok/Enums.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace zok::detail {

// Makes secret keys and fills a key pack with the public keys derived from them.
class KeyGeneratorInterface {
public:
    virtual ~KeyGeneratorInterface() = default;
    // Samples a secret of Hamming weight 2730, or takes 4096 given 32-bit coefficients.
    virtual SecretKey genSecKey(std::optional<const int*> coeffs) = 0;
    virtual void genEncKey(const SecretKey& sk) = 0;
    virtual void genRelinKey(const SecretKey& sk) = 0;
    // Seeded from the system, never from the generator's seed.
    virtual void genModPackKey(const SecretKey& sk) = 0;
    // Encryption, mod-pack and relinearisation keys; sets both loaded flags.
    virtual void genPubKeys(const SecretKey& sk) = 0;
    virtual std::shared_ptr<IKeyPack>& getKeyPack() = 0;
    virtual void genSharedASwitchKey(const SecretKey& sk, const std::vector<SecretKey>& keys) = 0;
    virtual void genAdditiveSharedASwitchKey(const SecretKey& sk, const std::vector<SecretKey>& keys) = 0;
    // Need at least pad-rank keys.
    virtual void genSharedAModPackKey(const SecretKey& sk, const std::vector<SecretKey>& keys) = 0;
    virtual void genCCSharedAModPackKey(const SecretKey& sk, const std::vector<SecretKey>& keys) = 0;
    // One new secret key per entry of the context's rank.
    virtual std::vector<SecretKey> genMultiSecKey() = 0;
    virtual void genSwitchKey(const SecretKey& sk, const std::vector<SecretKey>& keys) = 0;
};

// The same for every evaluation mode, filling the library's key pack (KeyPackData). Over a pack
// of another kind (the matrix mode's) the operations that write key-pack data throw
// NotSupportedError; secret keys it makes all the same.
class KeyGeneratorImpl final : public KeyGeneratorInterface {
public:
    // Fills a KeyPackData of its own.
    KeyGeneratorImpl(const Context& context, std::optional<std::vector<unsigned char>> seed);
    // Fills `keyPack`, which the caller has checked to be of the mode's kind and context.
    KeyGeneratorImpl(const Context& context, const std::shared_ptr<IKeyPack>& keyPack,
                     std::optional<std::vector<unsigned char>> seed);

    SecretKey genSecKey(std::optional<const int*> coeffs) override;
    void genEncKey(const SecretKey& sk) override;
    void genRelinKey(const SecretKey& sk) override;
    void genModPackKey(const SecretKey& sk) override;
    void genPubKeys(const SecretKey& sk) override;
    std::shared_ptr<IKeyPack>& getKeyPack() override { return keyPack_; }
    void genSharedASwitchKey(const SecretKey& sk, const std::vector<SecretKey>& keys) override;
    void genAdditiveSharedASwitchKey(const SecretKey& sk, const std::vector<SecretKey>& keys) override;
    void genSharedAModPackKey(const SecretKey& sk, const std::vector<SecretKey>& keys) override;
    void genCCSharedAModPackKey(const SecretKey& sk, const std::vector<SecretKey>& keys) override;
    std::vector<SecretKey> genMultiSecKey() override;
    void genSwitchKey(const SecretKey& sk, const std::vector<SecretKey>& keys) override;

private:
    KeyPackData& keyPackData();
    // The key, refused when empty, not loaded or of another preset.
    const SecretKeyData& usableKey(const SecretKey& sk) const;
    std::vector<const SecretKeyData*> usableKeys(const std::vector<SecretKey>& keys) const;

    Context context_;
    deb::KeyGenerator debGenerator_;
    std::shared_ptr<IKeyPack> keyPack_;
    std::shared_ptr<KeyPackData> keyPackData_; // keyPack_ when it is the library's, else empty
    RandomSampler sampler_;
};

using KeyGenerator = std::shared_ptr<KeyGeneratorInterface>;

} // namespace zok::detail
