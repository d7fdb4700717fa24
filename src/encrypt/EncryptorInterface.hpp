#pragma once

#include "keys/KeyPackImpl.hpp"
#include "keys/SecretKeyImpl.hpp"
#include "query/QueryImpl.hpp"

#include <zok/Context.hpp>
#include <zok/Encryptor.hpp>
#include <zok/Enums.hpp>
#include <zok/Span.hpp>

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zok::detail {

// Encoding and encryption of float vectors for one context. A bool `level`
// selects the residues: false Q only, true Q and P. A scale, when given,
// replaces 2^(the context's scale factor).
class EncryptorInterface {
public:
    virtual ~EncryptorInterface() = default;

    // Encryption-key stream: u8 flag, then (1,Q), (1,P), (0,Q), (0,P), 4096 u64 each.
    virtual void loadEncKey(const std::string& path) = 0;
    virtual void loadEncKey(std::istream& in) = 0;

    // One vector under the loaded encryption key.
    virtual Query encrypt(span<const float> values, EncodeType type, bool level, std::optional<float> scale) = 0;
    // One vector under a secret key.
    virtual Query encrypt(span<const float> values, const SecretKey& key, EncodeType type, bool level,
                          std::optional<float> scale) = 0;
    // One QUERY vector under a secret key in the seeded form (level 0): each block's
    // uniform polynomial comes from a 32-byte seed drawn from the encryptor's stream.
    virtual Query encryptSeeded(span<const float> values, const SecretKey& key, std::optional<float> scale) = 0;
    // One vector under the sum of several secret keys, sharing one uniform polynomial
    // (shared-a modes only).
    virtual Query encrypt(span<const float> values, const std::vector<std::shared_ptr<SecretKeyData>>& keys,
                          EncodeType type, bool level, std::optional<float> scale) = 0;
    // Loads the encryption key from the file or pack first; it stays loaded.
    virtual Query encrypt(span<const float> values, const std::string& path, EncodeType type, bool level,
                          std::optional<float> scale) = 0;
    virtual Query encrypt(span<const float> values, const std::shared_ptr<IKeyPack>& pack, EncodeType type, bool level,
                          std::optional<float> scale) = 0;
    // A batch under the loaded encryption key.
    virtual std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, EncodeType type, bool level,
                                       std::optional<float> scale) = 0;
    // Load the encryption key first; the matrix mode's encryptor reads a Ralvo key pack
    // instead and runs its matrix batch.
    virtual std::vector<Query> encrypt(const std::vector<std::vector<float>>& values, const std::string& path,
                                       EncodeType type, bool level, std::optional<float> scale) = 0;
    virtual std::vector<Query> encrypt(const std::vector<std::vector<float>>& values,
                                       const std::shared_ptr<IKeyPack>& pack, EncodeType type, bool level,
                                       std::optional<float> scale) = 0;

    // One vector into plaintext blocks.
    virtual Query encode(span<const float> values, EncodeType type, bool level, std::optional<float> scale) = 0;
    // Every vector in order, all blocks in one query.
    virtual Query encode(const std::vector<std::vector<float>>& values, EncodeType type, int level,
                         std::optional<float> scale) = 0;

    virtual EvalMode getEvalMode() const = 0;
    virtual const Context& getContext() const = 0;
};

} // namespace zok::detail
