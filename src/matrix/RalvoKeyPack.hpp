#pragma once

#include "keys/KeyPackImpl.hpp"
#include "keys/SecretKeyImpl.hpp"

#include <zok/Context.hpp>

#include <Ralvo/Context.hpp>
#include <Ralvo/KeyPack.hpp>
#include <Ralvo/SecretKey.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace zok::detail {

// Key pack of mode MM: the encryption key lives in a Ralvo key pack, in Ralvo's format.
// It holds no evaluation keys; those operations throw std::logic_error.
class RalvoKeyPack final : public IKeyPack {
public:
    explicit RalvoKeyPack(const Context& context);

    // `path` names a directory: Ralvo writes path/PK/EncKey.bin.
    void saveEncKeyFile(const std::string& path) const override;
    void getEncKeyBuffer(std::ostream& out) const override;
    void loadEncKeyFile(const std::string& path) override;
    void loadEncKeyBuffer(std::istream& in) override;
    void saveEvalKeyFile(const std::string& path) const override;
    void getEvalKeyBuffer(std::ostream& out) const override;
    void loadEvalKeyFile(const std::string& path) override;
    void loadEvalKeyBuffer(std::istream& in) override;

    // A Ralvo key pack holding a new encryption key of `key`, made on a context of
    // its own; with a seed, the key is the one that seed fixes.
    static Ralvo::KeyPack genRalvoEncKey(const Ralvo::SecretKey& key,
                                         std::optional<std::vector<unsigned char>> seed = std::nullopt);
    // The key pack of a matrix-mode key directory: the encryption key of `key`, its generator
    // seeded with `seed`.
    static std::shared_ptr<IKeyPack> withEncKeyOf(const Context& context, const SecretKeyData& key,
                                                  const std::vector<unsigned char>& seed);

    std::shared_ptr<Ralvo::ContextContent> ralvoContext;
    Ralvo::KeyPack ralvoKeyPack;
    Context context;
};

} // namespace zok::detail
