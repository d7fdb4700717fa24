#pragma once

#include "encrypt/EncryptorImpl.hpp"

#include <Ralvo/KeyPack.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zok::detail {

// The encryptor of the matrix mode (MM): the shared encryptor for everything else, and a batch
// that reads a Ralvo key pack. Each group of 4096 vectors becomes one ciphertext matrix with a
// row per coordinate (one Ralvo ciphertext each) and a column per vector. All vectors need the
// first one's length, at most the context's dimension. Level 0 encrypts modulo Q, any other
// level modulo Q and P (matrix level 1, moduli Q, P). The encode type has no effect.
class MatrixModeEncryptor final : public EncryptorImpl {
public:
    using EncryptorImpl::encrypt;
    using EncryptorImpl::EncryptorImpl;

    // The encryption-key file read as a Ralvo key pack (FileNotFoundError when it cannot be opened).
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, const std::string& path, EncodeType type,
                               bool level, std::optional<float> scale) override;
    // InvalidInputError for a pack that is not a Ralvo key pack.
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, const std::shared_ptr<IKeyPack>& pack,
                               EncodeType type, bool level, std::optional<float> scale) override;

private:
    std::vector<Query> encryptBatch(const std::vector<std::vector<float>>& values, const Ralvo::KeyPack& pack,
                                    int level, std::optional<float> scale);
};

} // namespace zok::detail
