/*
 * Turns ciphertexts over one or two primes back into scaled real coefficients. decrypt validates
 * the ciphertext and key and copies every component into the NTT domain. For each secret t it then
 * runs inner_decrypt on component t, with the last component as the top coefficient. The result is
 * brought back to coefficients, centred and multiplied by the inverse scale. One prime is centred
 * directly, while two are first joined by CRT using the inverses fixed in the constructor; decode
 * adds slot packing and the forward special FFT.
 */
#include "engine/Decryptor.hpp"

#include "engine/PrimeArith.hpp"
#include "engine/ShapeChecks.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace deb {

namespace {

using u128 = unsigned __int128;

// Decryption works on the primes the decryptor holds arithmetic for.
constexpr unsigned kMaxDecryptPrimes = 2;

// Works on a copy so the caller's ciphertext stays untouched; polynomial j is transformed with
// arith[j], so its position decides the prime it is read under.
deb_bigpoly nttCopy(const deb_bigpoly& component, const std::vector<ModArith>& arith) {
    deb_bigpoly copy;
    copy.reserve(component.size());
    for (std::size_t j = 0; j < component.size(); ++j) {
        const deb_poly& poly = component[j];
        if (poly.is_ntt) {
            copy.push_back(poly);
            continue;
        }
        deb_poly& fresh = copy.emplace_back(poly.prime, static_cast<unsigned>(poly.size()));
        std::copy_n(poly.residues(), poly.size(), fresh.residues());
        arith[j].get_ntt()->computeForward<1>(fresh.residues());
        fresh.is_ntt = true;
    }
    return copy;
}

} // namespace

// The constructor reads primes 0 and 1, so the preset must have at least two.
Decryptor::Decryptor(deb_preset_t preset)
    : context_(getContext(preset)), arith_(makePrimeArith(*context_, kMaxDecryptPrimes)), fft_(context_->get_degree()),
      q0_inverse_mod_q1_(zok::detail::invModPrime(context_->get_primes()[0], context_->get_primes()[1])),
      q1_inverse_mod_q0_(zok::detail::invModPrime(context_->get_primes()[1], context_->get_primes()[0])) {}

template <>
void Decryptor::decrypt<deb_coeff>(const deb_cipher& ct, const deb_sk& sk, deb_coeff* out, double scale) const {
    const unsigned m = context_->get_num_secret();
    if (ct.preset != context_->get_preset() || ct.bigpolys.size() != std::size_t{context_->get_rank()} * m + 1) {
        throw std::invalid_argument("Ciphertext does not match the decryptor's preset");
    }
    const std::size_t num_primes = ct.bigpolys[0].size();
    if (num_primes == 0 || num_primes > kMaxDecryptPrimes) {
        throw std::invalid_argument("Decryption supports ciphertexts of level 0 and 1 only");
    }
    for (const deb_bigpoly& component : ct.bigpolys) {
        if (component.size() != num_primes) {
            throw std::invalid_argument("Ciphertext components differ in their number of primes");
        }
        checkBigpolyShape(*context_, component, static_cast<unsigned>(num_primes), "Ciphertext component");
    }
    checkSecretKey(*context_, sk);
    // With scale 0 the entry for the ciphertext's level is used: one prime gives 2^-sf[0], two
    // give 2^-sf[1].
    const double inverse_scale = scale != 0.0 ? 1.0 / scale : std::exp2(-context_->get_scale_factors()[num_primes - 1]);
    set_omp_thread_limit(static_cast<int>(context_->get_degree() / 1024));

    std::vector<deb_bigpoly> components;
    components.reserve(ct.bigpolys.size());
    for (const deb_bigpoly& component : ct.bigpolys) {
        components.push_back(nttCopy(component, arith_));
    }
    // The last component is the one every secret pairs with; holding it in an optional lets
    // inner_decrypt use it as the top coefficient.
    const std::optional<deb_bigpoly> last = components.back();
    for (unsigned t = 0; t < m; ++t) {
        // A one-component cipher plus last gives inner_decrypt n = 0 and start = 0, so it returns
        // last * s_t + c_t without entering the loop.
        deb_cipher single{ct.preset, ct.status, {components[t]}};
        deb_bigpoly p = inner_decrypt(single, sk.bigpolys[t], last);
        decodeWithoutFFT(p, out[t], inverse_scale);
    }
}

deb_bigpoly Decryptor::inner_decrypt(const deb_cipher& ct, const deb_bigpoly& secret,
                                     const std::optional<deb_bigpoly>& last) const {
    // Without last at least two components are needed, because both top and start then come from
    // ct itself.
    if (ct.bigpolys.empty() || (ct.bigpolys.size() < 2 && !last.has_value())) {
        throw std::invalid_argument("Ciphertext has too few components");
    }
    const unsigned num_primes = static_cast<unsigned>(ct.bigpolys[0].size());
    if (num_primes == 0 || num_primes > kMaxDecryptPrimes) {
        throw std::invalid_argument("Decryption supports ciphertexts of level 0 and 1 only");
    }
    for (const deb_bigpoly& component : ct.bigpolys) {
        checkBigpolyShape(*context_, component, num_primes, "Ciphertext component");
    }
    if (last.has_value()) {
        checkBigpolyShape(*context_, *last, num_primes, "Ciphertext component");
    }
    checkBigpolyShape(*context_, secret, num_primes, "Secret key polynomial");

    const std::size_t n = ct.bigpolys.size() - 1;
    const deb_bigpoly& top = last.has_value() ? *last : ct.bigpolys[n];
    // Without last, c_n is the top and c_{n-1} joins first; with last, every c_k joins. For
    // example, components c_0 and c_1 without last give c_1 s + c_0.
    const std::size_t start = last.has_value() ? n : n - 1;
    const std::uint64_t degree = context_->get_degree();
    deb_bigpoly acc(context_, num_primes);
    for (unsigned j = 0; j < num_primes; ++j) {
        // Products are taken entry by entry, which is ring multiplication only for NTT-domain
        // inputs; acc takes the domain flag of component 0.
        acc[j].is_ntt = ct.bigpolys[0][j].is_ntt;
        std::uint64_t* a = acc[j].residues();
        arith_[j].mulVector(a, top[j].residues(), secret[j].residues(), degree);
        arith_[j].addVector(a, a, ct.bigpolys[start][j].residues(), degree);
        // k-- > 0 visits start - 1 down to 0 and ends at once when start is 0.
        for (std::size_t k = start; k-- > 0;) {
            arith_[j].mulVector(a, a, secret[j].residues(), degree);
            arith_[j].addVector(a, a, ct.bigpolys[k][j].residues(), degree);
        }
    }
    return acc;
}

void Decryptor::checkPlaintext(const deb_bigpoly& p, unsigned num_primes, const deb_coeff& out) const {
    if (p.size() != num_primes) {
        throw std::invalid_argument("Plaintext has an unsupported number of primes");
    }
    for (unsigned j = 0; j < num_primes; ++j) {
        // The primes must be the decryptor's own, since the transforms and CRT constants used
        // below belong to them.
        if (p[j].prime != arith_[j].get_prime() || !p[j].data || p[j].size() != context_->get_degree()) {
            throw std::invalid_argument("Plaintext does not match the decryptor's primes and degree");
        }
    }
    if (out.size() < context_->get_degree()) {
        throw std::invalid_argument("Output holds fewer values than the ring degree");
    }
}

void Decryptor::toCoefficients(deb_poly& poly, unsigned j) const {
    // Does nothing for coefficient-domain input.
    if (poly.is_ntt) {
        arith_[j].get_ntt()->computeBackward<1>(poly.residues());
        poly.is_ntt = false;
    }
}

void Decryptor::decodeWithoutFFT(deb_bigpoly& p, deb_coeff& out, double inverse_scale) const {
    // Any count other than 1 goes to the pair decoder, where checkPlaintext refuses every size but
    // 2.
    if (p.size() == 1) {
        decodeWithSinglePoly(p, out, inverse_scale);
    } else {
        decodeWithPolyPair(p, out, inverse_scale);
    }
}

void Decryptor::decodeWithSinglePoly(deb_bigpoly& p, deb_coeff& out, double inverse_scale) const {
    checkPlaintext(p, 1, out);
    toCoefficients(p[0], 0);
    const std::uint64_t q = arith_[0].get_prime();
    const std::uint64_t half = q / 2;
    const std::uint64_t* d = p[0].residues();
    const std::uint64_t n = context_->get_degree();
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t v = d[i];
        // Residues above q/2 stand for negatives: q = 17 and v = 15 give -2.
        const double centred = v > half ? -static_cast<double>(q - v) : static_cast<double>(v);
        out[i] = centred * inverse_scale;
    }
}

void Decryptor::decodeWithPolyPair(deb_bigpoly& p, deb_coeff& out, double inverse_scale) const {
    checkPlaintext(p, 2, out);
    const std::uint64_t n = context_->get_degree();
    toCoefficients(p[0], 0);
    toCoefficients(p[1], 1);
    const std::uint64_t q0 = arith_[0].get_prime();
    const std::uint64_t q1 = arith_[1].get_prime();
    // After these scalings, x = q0 r1 + q1 r0 is congruent to the old r0 modulo q0 and to the old
    // r1 modulo q1. For q0 = 3 and q1 = 5, residues 2 and 1 become 1 and 2, so x = 11, which
    // centres to -4.
    arith_[0].constMult<1>(p[0].residues(), q1_inverse_mod_q0_, p[0].residues(), n);
    arith_[1].constMult<1>(p[1].residues(), q0_inverse_mod_q1_, p[1].residues(), n);
    const u128 modulus = static_cast<u128>(q0) * q1;
    const u128 half = modulus / 2;
    const std::uint64_t* r0 = p[0].residues();
    const std::uint64_t* r1 = p[1].residues();
    for (std::uint64_t i = 0; i < n; ++i) {
        u128 x = static_cast<u128>(q0) * r1[i] + static_cast<u128>(q1) * r0[i];
        // Each term is below q0 q1, so the sum is below twice that and one subtraction reduces it.
        if (x >= modulus) {
            x -= modulus;
        }
        const double centred = x > half ? -static_cast<double>(modulus - x) : static_cast<double>(x);
        out[i] = centred * inverse_scale;
    }
}

void Decryptor::decode(deb_bigpoly& p, deb_message& out, double inverse_scale) const {
    const std::uint64_t degree = context_->get_degree();
    // Slot i reads coefficients i and i + N/2, so more than N/2 slots would read past the decoded
    // coefficients.
    if (out.size() > degree / 2) {
        throw std::invalid_argument("Message holds more than N/2 slots");
    }
    deb_coeff real(degree);
    decodeWithoutFFT(p, real, inverse_scale);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = {real[i], real[i + degree / 2]};
    }
    fft_.forwardFFT(out);
}

} // namespace deb
