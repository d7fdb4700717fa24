#pragma once

#include <zok/Context.hpp>
#include <zok/Enums.hpp>
#include <zok/Export.hpp>
#include <zok/KeyPack.hpp>
#include <zok/Query.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zok {

namespace detail {
class EncryptorInterface;
using Encryptor = std::shared_ptr<EncryptorInterface>;
} // namespace detail

// Encodes and encrypts float vectors for one context. A nonzero level gives
// residues modulo Q and P, zero modulo Q only. Without a scale the values are
// multiplied by 2^getScaleFactor(); a given scale must be at least 1.
// Copies share the encryptor, which is not synchronised.
class ZOK_API Encryptor {
public:
    explicit Encryptor(std::shared_ptr<detail::Encryptor> impl);

    // One vector into plaintext blocks.
    Query encode(const std::vector<float>& values, EncodeType type, int level, std::optional<float> scale) const;
    // One query per vector.
    std::vector<Query> encode(const std::vector<std::vector<float>>& values, EncodeType type, int level) const;
    // One query holding the blocks of every vector, in order.
    Query encode(const std::vector<std::vector<float>>& values, EncodeType type, int level,
                 std::optional<float> scale);

    // One vector under the loaded encryption key.
    Query encrypt(const std::vector<float>& values, EncodeType type, int level) const;
    // Loads the encryption key from the file or the key pack first; it stays loaded.
    Query encrypt(const std::vector<float>& values, const std::string& encKeyPath, EncodeType type, int level,
                  std::optional<float> scale) const;
    Query encrypt(const std::vector<float>& values, const KeyPack& pack, EncodeType type, int level,
                  std::optional<float> scale) const;
    // A batch: one query per vector (FLAT) or per group of packed ITEM vectors (blocked modes).
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, EncodeType type, int level) const;
    std::vector<Query> encryptBulk(const std::vector<std::vector<float>>& values, EncodeType type, int level);
    // In EvalMode::MM these two are the matrix batch: the file is read as a Ralvo key
    // pack (the encryption-key stream, as EncKey.bin) and the pack must be a Ralvo one;
    // each 4096 vectors of equal dimension become one query holding a ciphertext matrix.
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, std::string encKeyPath,
                               EncodeType type, int level, std::optional<float> scale) const;
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, const KeyPack& pack, EncodeType type,
                               int level, std::optional<float> scale) const;

private:
    std::shared_ptr<detail::Encryptor> impl_;
    friend std::shared_ptr<detail::Encryptor>& getImpl(Encryptor&);
    friend const std::shared_ptr<detail::Encryptor>& getImpl(const Encryptor&);
};

// An encryptor with no key loaded.
ZOK_API Encryptor makeEncryptor(const Context& context);
// An encryptor holding the key pack's encryption key.
ZOK_API Encryptor makeEncryptor(const Context& context, const KeyPack& pack);
// An encryptor holding the encryption key read from the file at encKeyPath.
ZOK_API Encryptor makeEncryptor(const Context& context, const std::string& encKeyPath);

} // namespace zok
