#pragma once

#include <Ralvo/Ciphertext.hpp>
#include <Ralvo/Context.hpp>
#include <Ralvo/Export.hpp>
#include <Ralvo/SecretKey.hpp>

#include <memory>
#include <vector>

namespace Ralvo {

// Decryption back to coefficients: b + sum_d a_d s_d, taken out of the NTT form, centred
// (through the CRT over Q P at level 1) and divided by the scale.
class RALVO_API Decryptor {
public:
    // Any preset; the secret key must be of the ring preset sharing the context's primes.
    explicit Decryptor(const Context& ctx);
    ~Decryptor();

    // `out` is resized to the ciphertext's degree. A module ciphertext decrypts under the
    // module secret (the secret key split by residue class). Refused with
    // std::invalid_argument before `out` changes: a ciphertext of another context, a scale
    // that is not positive and finite, and onDevice.
    template <EncryptionType T>
    void decryptWithScale(const CiphertextBase<T>& ct, const SecretKeyBase<RLWE>& sk, std::vector<double>& out,
                          double scale, bool onDevice) const;

private:
    struct Content;
    std::shared_ptr<Content> content_;
};

template <>
RALVO_API void Decryptor::decryptWithScale<RLWE>(const CiphertextBase<RLWE>& ct, const SecretKeyBase<RLWE>& sk,
                                                 std::vector<double>& out, double scale, bool onDevice) const;
template <>
RALVO_API void Decryptor::decryptWithScale<MLWE>(const CiphertextBase<MLWE>& ct, const SecretKeyBase<RLWE>& sk,
                                                 std::vector<double>& out, double scale, bool onDevice) const;

} // namespace Ralvo
