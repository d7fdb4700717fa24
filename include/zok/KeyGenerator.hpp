#pragma once

#include <zok/Context.hpp>
#include <zok/Export.hpp>
#include <zok/KeyPack.hpp>
#include <zok/SecretKey.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace zok {

namespace detail {
class KeyGeneratorInterface;
using KeyGenerator = std::shared_ptr<KeyGeneratorInterface>;
} // namespace detail

// Makes secret keys for one context and fills its key pack with the public keys.
class ZOK_API KeyGenerator {
public:
    explicit KeyGenerator(std::shared_ptr<detail::KeyGenerator> impl);

    // A ternary secret with 2730 nonzero coefficients.
    SecretKey genSecKey();
    // Encryption, relinearisation and mod-pack keys of `sk` into the key pack.
    void genPubKeys(SecretKey& sk);

private:
    std::shared_ptr<detail::KeyGenerator> impl_;
    friend std::shared_ptr<detail::KeyGenerator>& getImpl(KeyGenerator&);
    friend const std::shared_ptr<detail::KeyGenerator>& getImpl(const KeyGenerator&);
};

// A 64-byte seed reproduces the secret, encryption and relinearisation keys; without one
// the generator seeds itself from the system. Mod-pack keys are never reproducible.
ZOK_API KeyGenerator makeKeyGenerator(const Context& context,
                                      std::optional<std::vector<unsigned char>> seed = std::nullopt);
// Fills the given key pack, which must be of the context's kind (std::logic_error
// "Failed to cast KeyPack" otherwise).
ZOK_API KeyGenerator makeKeyGenerator(const Context& context, KeyPack& keyPack,
                                      std::optional<std::vector<unsigned char>> seed = std::nullopt);

} // namespace zok
