#pragma once

#include "engine/Context.hpp"
#include "engine/ModArith.hpp"
#include "engine/Types.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace deb {

struct EncryptOptions {
    double scale = 0.0; // 0: 2^sf[level] of the context's scale-factor table
    int level = -1;     // primes 0 ... level; -1: the preset's encryption level
    bool keep_ntt = true;
};

// RLWE encryption of real coefficient vectors, one per secret, under a secret
// key or an encryption key (SWK_ENC). A vector x becomes round(scale * x); the
// result stays in the NTT domain unless keep_ntt is false.
//
// Refused with std::invalid_argument: a level outside 0 ... num_p - 1, a message
// longer than the ring degree or holding a value too large to encode, a
// ciphertext without rank * num_secret + 1 components or with residue arrays of
// another length, and keys of another preset or shape.
class Encryptor {
public:
    explicit Encryptor(deb_preset_t preset, std::optional<std::vector<unsigned char>> seed = std::nullopt);

    // messages points to num_secret plaintexts; out already holds its components.
    template <typename Message, typename Key>
    void encrypt(const Message* messages, const Key& key, deb_cipher& out, const EncryptOptions& options = {}) const;

    // embeddingToN with scale, or 2^sf[L - 1] when scale is 0.
    void encodeWithoutNTT(const deb_coeff& message, deb_bigpoly& ptxt, unsigned L, double scale) const;
    // The first L polynomials of ptxt receive round(scale * message) modulo their primes.
    void embeddingToN(const deb_coeff& message, double scale, deb_bigpoly& ptxt, unsigned L) const;
    // Rounded-Gaussian error over L primes, forward-transformed when ntt.
    deb_bigpoly sampleGaussian(unsigned L, bool ntt) const;
    // Ternary mask over L primes, forward-transformed.
    deb_bigpoly sampleZO(unsigned L) const;

private:
    // Number of primes of the requested level, checked against the preset.
    unsigned primeCount(const EncryptOptions& options) const;
    // Checks the output, encodes every message and shapes out to L primes per
    // component; out changes only once nothing can be refused any more.
    void prepare(const deb_coeff* messages, deb_cipher& out, const EncryptOptions& options, unsigned L) const;
    double defaultScale(unsigned L) const;
    // Component t = plaintext t + fresh error, forward-transformed.
    void noisyPlaintextInto(unsigned t, deb_bigpoly& component, unsigned L) const;
    void finish(deb_cipher& out, bool keep_ntt) const;

    std::shared_ptr<Context> context_;
    std::shared_ptr<void> rng_;
    // Scratch reused by every call: one plaintext block per secret, the ternary
    // mask, the signed draws of the samplers and the rounded message.
    mutable std::vector<deb_bigpoly> plaintext_;
    mutable deb_bigpoly mask_;
    mutable zok::detail::SecretVector<std::int64_t> draws_;
    mutable zok::detail::SecretVector<std::int64_t> rounded_;
    std::vector<ModArith> arith_;
};

template <>
void Encryptor::encrypt<deb_coeff, deb_sk>(const deb_coeff* messages, const deb_sk& sk, deb_cipher& out,
                                           const EncryptOptions& options) const;
template <>
void Encryptor::encrypt<deb_coeff, deb_swk>(const deb_coeff* messages, const deb_swk& key, deb_cipher& out,
                                            const EncryptOptions& options) const;

} // namespace deb
