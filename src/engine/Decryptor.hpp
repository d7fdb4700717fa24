#pragma once

#include "engine/Context.hpp"
#include "engine/FFT.hpp"
#include "engine/ModArith.hpp"
#include "engine/Types.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace deb {

// Decrypts ciphertexts of levels 0 and 1 (primes 0 and 1) into real
// coefficients: one prime decodes directly, two through the CRT over q_0 q_1.
// Other levels, keys of another preset and malformed ciphertexts are refused
// with std::invalid_argument. The caller's ciphertext is never modified.
class Decryptor {
public:
    explicit Decryptor(deb_preset_t preset);

    // Writes num_secret plaintexts; each out[t] already holds at least N
    // entries. scale 0 means 2^sf[level] of the context's table.
    template <typename Message>
    void decrypt(const deb_cipher& ct, const deb_sk& sk, Message* out, double scale = 0.0) const;

    // Horner evaluation of ct in the NTT-domain secret s; with last, last is the
    // top coefficient above every component of ct.
    deb_bigpoly inner_decrypt(const deb_cipher& ct, const deb_bigpoly& secret,
                              const std::optional<deb_bigpoly>& last) const;

    // The decoders transform p back to coefficients in place when needed.
    void decodeWithoutFFT(deb_bigpoly& p, deb_coeff& out, double inverse_scale) const;
    void decodeWithSinglePoly(deb_bigpoly& p, deb_coeff& out, double inverse_scale) const;
    void decodeWithPolyPair(deb_bigpoly& p, deb_coeff& out, double inverse_scale) const;
    // Slot i = (coefficient i, coefficient i + N/2), then the forward special FFT.
    void decode(deb_bigpoly& p, deb_message& out, double inverse_scale) const;

private:
    // p holds num_primes full-length polynomials over the decryptor's primes and
    // out has room for every coefficient.
    void checkPlaintext(const deb_bigpoly& p, unsigned num_primes, const deb_coeff& out) const;
    void toCoefficients(deb_poly& poly, unsigned j) const;

    std::shared_ptr<Context> context_;
    std::vector<ModArith> arith_; // primes 0 and 1
    FFT fft_;
    std::uint64_t q0_inverse_mod_q1_;
    std::uint64_t q1_inverse_mod_q0_;
};

template <>
void Decryptor::decrypt<deb_coeff>(const deb_cipher& ct, const deb_sk& sk, deb_coeff* out, double scale) const;

} // namespace deb
