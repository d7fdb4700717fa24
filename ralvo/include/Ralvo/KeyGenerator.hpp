#pragma once

#include <Ralvo/Context.hpp>
#include <Ralvo/Export.hpp>
#include <Ralvo/KeyPack.hpp>
#include <Ralvo/SecretKey.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace Ralvo {

class KeyGenerator;
class RingPacker;

// The k switching keys RingPacker::modPack needs to pack k module ciphertexts of one module
// preset into a ring ciphertext: key d switches s_d(X^k) to s. Copies share the keys. A
// default-constructed bundle holds none and is refused by modPack.
class RALVO_API ModPackKeyBundle {
public:
    ModPackKeyBundle();

    bool empty() const;
    // The module context the bundle packs from; std::invalid_argument when empty.
    const Context& getModuleContext() const;

    struct Content;

private:
    friend class KeyGenerator;
    friend class RingPacker;
    std::shared_ptr<const Content> content_;
};

// Makes the keys of one ring secret. Random draws come from a SHAKE256 stream seeded from
// the first 64 bytes of `seed` (shorter seeds are refused), else from the system random
// device.
class RALVO_API KeyGenerator {
public:
    // The ring preset and a secret key of it (std::invalid_argument otherwise).
    KeyGenerator(const Context& ctx, const SecretKeyBase<RLWE>& sk,
                 std::optional<std::vector<unsigned char>> seed = std::nullopt);
    ~KeyGenerator();

    // Fills the generator's key pack with a new encryption key.
    void genEncKey();
    const KeyPack& getKeyPack() const;
    // The bundle for packing module ciphertexts of `moduleContext` (a module preset).
    ModPackKeyBundle genModPackKeyBundle(const Context& moduleContext);

private:
    struct Content;
    std::unique_ptr<Content> content_;
};

} // namespace Ralvo
