#pragma once

#include "encrypt/EncryptorCore.hpp"

#include <Ralvo/SecretKey.hpp>

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zok::detail {

using Seed = std::optional<std::vector<unsigned char>>;

// The encryptor with its key source. The engine encryptor and the sampler
// start from the same seed; without one they seed themselves.
class EncryptorImpl final : public EncryptorCore {
public:
    EncryptorImpl(const Context& context, Seed seed) : EncryptorCore(context, std::move(seed)) {}
    // The constructors with a key source finish by loading the encryption key from it.
    EncryptorImpl(const Context& context, const std::shared_ptr<IKeyPack>& pack, Seed seed)
        : EncryptorImpl(context, std::move(seed)) {
        loadEncKey(pack);
    }
    EncryptorImpl(const Context& context, const std::string& path, Seed seed)
        : EncryptorImpl(context, std::move(seed)) {
        loadEncKey(path);
    }
    EncryptorImpl(const Context& context, std::istream& in, Seed seed) : EncryptorImpl(context, std::move(seed)) {
        loadEncKey(in);
    }
};

// An encryptor for the context's evaluation mode; NotSupportedError "invalid mode"
// for a mode above 4.
std::shared_ptr<Encryptor> makeEncryptor(const Context& context, Seed seed);
std::shared_ptr<Encryptor> makeEncryptor(const Context& context, const std::shared_ptr<IKeyPack>& pack, Seed seed);
std::shared_ptr<Encryptor> makeEncryptor(const Context& context, const std::string& path, Seed seed);
std::shared_ptr<Encryptor> makeEncryptor(const Context& context, std::istream& in, Seed seed);
// MM only (NotSupportedError "invalid mode" otherwise): an encryptor with no key
// loaded; the key is not used.
std::shared_ptr<Encryptor> makeEncryptor(const Context& context, const Ralvo::SecretKey& key, Seed seed);

} // namespace zok::detail
