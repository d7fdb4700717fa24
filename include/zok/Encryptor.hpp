#pragma once

#include <zok/Context.hpp>
#include <zok/Enums.hpp>
#include <zok/Export.hpp>
#include <zok/KeyPack.hpp>
#include <zok/Query.hpp>
#include <zok/SecretKey.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zok {

namespace detail {
class EncryptorInterface;
// The encryptor object a handle points to.
using Encryptor = EncryptorInterface;
} // namespace detail

// Encodes and encrypts float vectors for one context. A nonzero level gives
// residues modulo Q and P, zero modulo Q only. Without a scale the values are
// multiplied by 2^getScaleFactor(); a given scale must be at least 1.
// Copies share the encryptor, which is not synchronised.
// Every member may throw:
// @throws InvalidInputError for an empty handle ("Encryptor handle is empty"), a
//         scale below 1 or not finite, or a value that does not fit at the scale.
// @throws EncryptionError for an empty vector or batch, or when no encryption key
//         is loaded for an operation that needs one.
// @throws NotSupportedError for an operation the context's mode does not offer:
//         single-vector encryption in the shared-a modes and MM, a batch under
//         the loaded key in FLAT_SHARED_A and MM, a QUERY batch in the blocked
//         modes, ITEM encoding in MM.
// The members that load a key also throw FileNotFoundError for a missing key file,
// KeyNotLoadedError for a key stream that ends early, and std::logic_error
// "EncryptorImpl::loadEncKey: KeyPack is not KeyPackData" for an empty key pack or one of
// the matrix kind outside the matrix batch.
class ZOK_API Encryptor {
public:
    explicit Encryptor(std::shared_ptr<detail::Encryptor> impl);

    // One vector into plaintext blocks.
    Query encode(const std::vector<float>& values, EncodeType type, int level, std::optional<float> scale) const;
    // One query per vector.
    std::vector<Query> encode(const std::vector<std::vector<float>>& values, EncodeType type, int level) const;
    // One query holding the blocks of every vector, in order.
    Query encode(const std::vector<std::vector<float>>& values, EncodeType type, int level, std::optional<float> scale);

    // One vector under the loaded encryption key.
    Query encrypt(const std::vector<float>& values, EncodeType type, int level) const;
    // Loads the encryption key from the file or the key pack first; it stays loaded.
    Query encrypt(const std::vector<float>& values, const std::string& encKeyPath, EncodeType type, int level,
                  std::optional<float> scale) const;
    Query encrypt(const std::vector<float>& values, const KeyPack& pack, EncodeType type, int level,
                  std::optional<float> scale) const;
    // One QUERY vector at level 0 under the secret key, in the compact (seeded) form: each
    // block's uniform polynomial travels as a 32-byte seed that the evaluator expands with
    // SHAKE256, so a block takes 32.8 KB on the wire instead of 65.6 KB. For who holds the
    // secret key; the other forms need only the encryption key. FLAT and BLOCKED.
    // @throws KeyNotLoadedError for a key that is not loaded, InvalidInputError for a key of
    //         another preset.
    Query encryptCompact(const std::vector<float>& values, const SecretKey& key, std::optional<float> scale) const;
    // A batch: one query per vector (FLAT) or per group of packed ITEM vectors (blocked modes).
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, EncodeType type, int level) const;
    std::vector<Query> encryptBulk(const std::vector<std::vector<float>>& values, EncodeType type, int level);
    // In EvalMode::MM these two are the matrix batch: the file is read as a Ralvo key
    // pack (the encryption-key stream, as EncKey.bin) and the pack must be a Ralvo one;
    // each 4096 vectors of equal dimension become one query holding a ciphertext matrix.
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, std::string encKeyPath, EncodeType type,
                               int level, std::optional<float> scale) const;
    std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, const KeyPack& pack, EncodeType type,
                               int level, std::optional<float> scale) const;

private:
    std::shared_ptr<detail::Encryptor> impl_;
    friend std::shared_ptr<detail::Encryptor>& getImpl(Encryptor&);
    friend const std::shared_ptr<detail::Encryptor>& getImpl(const Encryptor&);
};

// @throws InvalidInputError "Context handle is empty" for an empty context; the
//         key-loading forms also throw as the key-loading members above.
// An encryptor with no key loaded.
ZOK_API Encryptor makeEncryptor(const Context& context);
// An encryptor holding the key pack's encryption key.
ZOK_API Encryptor makeEncryptor(const Context& context, const KeyPack& pack);
// An encryptor holding the encryption key read from the file at encKeyPath.
ZOK_API Encryptor makeEncryptor(const Context& context, const std::string& encKeyPath);

} // namespace zok
