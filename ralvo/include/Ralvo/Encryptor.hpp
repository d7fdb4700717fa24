#pragma once

#include <Ralvo/Ciphertext.hpp>
#include <Ralvo/Context.hpp>
#include <Ralvo/Export.hpp>
#include <Ralvo/KeyPack.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace Ralvo {

// Public-key encryption in the coefficient encoding: message entry i, times the scale and
// rounded, becomes the coefficient of X^i. Random draws come from a SHAKE256 stream seeded
// from `seed` as for KeyGenerator. Copies share the stream and its scratch: one thread per
// encryptor and its copies.
class RALVO_API Encryptor {
public:
    // The ring preset only (std::invalid_argument otherwise).
    explicit Encryptor(const Context& ctx, std::optional<std::vector<unsigned char>> seed = std::nullopt);
    ~Encryptor();

    // Encrypts `message` (at most degree values; missing ones are 0) under the pack's key
    // into `ct` at `level` (0: Q, 1: Q and P). Refused with std::invalid_argument before
    // `ct` changes: a pack without a key, a context other than the encryptor's, a level
    // other than 0 or 1, a scale that is not positive and finite, a message too long or
    // too large to encode, and onDevice.
    template <EncryptionType T>
    void encryptWithScale(const std::vector<double>& message, const KeyPack& pack, CiphertextBase<T>& ct, int level,
                          double scale, bool onDevice) const;

private:
    struct Content;
    std::shared_ptr<Content> content_;
};

template <>
RALVO_API void Encryptor::encryptWithScale<RLWE>(const std::vector<double>& message, const KeyPack& pack,
                                                 CiphertextBase<RLWE>& ct, int level, double scale,
                                                 bool onDevice) const;

} // namespace Ralvo
