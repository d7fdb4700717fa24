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
// Every member may throw:
// @throws InvalidInputError "KeyGenerator handle is empty" for an empty handle.
class ZOK_API KeyGenerator {
public:
    explicit KeyGenerator(std::shared_ptr<detail::KeyGenerator> impl);

    // A ternary secret with 2730 nonzero coefficients.
    SecretKey genSecKey();
    // Encryption, relinearisation and mod-pack keys of `sk` into the key pack.
    // @throws InvalidInputError "SecretKey handle is empty" for an empty key, and for a key
    //         of another preset than the generator's.
    // @throws KeyNotLoadedError "Secret key is not loaded" for a key made by makeSecKey(context).
    // @throws NotSupportedError in EvalMode::MM with a Ralvo key pack, which holds no
    //         evaluation keys.
    void genPubKeys(SecretKey& sk);

private:
    std::shared_ptr<detail::KeyGenerator> impl_;
    friend std::shared_ptr<detail::KeyGenerator>& getImpl(KeyGenerator&);
    friend const std::shared_ptr<detail::KeyGenerator>& getImpl(const KeyGenerator&);
};

// Both factories throw InvalidInputError "Context handle is empty" for an empty context.
// A 64-byte seed reproduces the secret, encryption and relinearisation keys; without one
// the generator seeds itself from the system. Mod-pack keys are never reproducible.
ZOK_API KeyGenerator makeKeyGenerator(const Context& context,
                                      std::optional<std::vector<unsigned char>> seed = std::nullopt);
// Fills the given key pack.
// @throws InvalidInputError for a pack made for a context of another preset or pad rank.
// @throws std::logic_error "Failed to cast KeyPack" for an empty key pack or one of the
//         other kind (a Ralvo pack outside EvalMode::MM, the library's pack in it).
ZOK_API KeyGenerator makeKeyGenerator(const Context& context, KeyPack& keyPack,
                                      std::optional<std::vector<unsigned char>> seed = std::nullopt);

} // namespace zok
