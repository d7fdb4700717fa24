#pragma once

#include "encrypt/EncryptorCore.hpp"

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zok::detail {

using Seed = std::optional<std::vector<unsigned char>>;

// The encryptor with its key source. The engine encryptor and the sampler
// start from the same seed; without one they seed themselves.
class EncryptorImpl : public EncryptorCore {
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

} // namespace zok::detail
