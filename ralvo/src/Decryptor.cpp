/*
 * Decrypts ring and module ciphertexts to coefficients divided by the scale. Both paths run the
 * same checks first, so a refused call leaves out unchanged. A ring ciphertext goes to the engine
 * as views of its residues up to its level. A module ciphertext is combined with the module secret
 * here, prime by prime, with the context's own NTT; only decoding goes to the engine.
 */
#include <Ralvo/Decryptor.hpp>

#include "Internal.hpp"

#include "engine/Decryptor.hpp"

#include <algorithm>
#include <stdexcept>

namespace Ralvo {

struct Decryptor::Content {
    Context ctx;
    // Built for the engine preset whatever the context's preset.
    deb::Decryptor engine;
};

Decryptor::Decryptor(const Context& ctx) {
    detail::contentOf(ctx, "Decryptor");
    content_ = std::make_shared<Content>(Content{ctx, deb::Decryptor(detail::kEnginePreset)});
}

Decryptor::~Decryptor() = default;

namespace {

void checkDecryption(const ContextContent& ctx, const ContextContent& ct, const SecretKeyBase<RLWE>& sk, double scale,
                     bool onDevice) {
    detail::refuseDevice(onDevice, "Decryption");
    detail::requireSameContext(ctx, ct, "Ciphertext");
    detail::requireRing(*sk.getContext(), "Decryption key");
    detail::requirePositiveScale(scale);
}

} // namespace

template <>
void Decryptor::decryptWithScale<RLWE>(const CiphertextBase<RLWE>& ct, const SecretKeyBase<RLWE>& sk,
                                       std::vector<double>& out, double scale, bool onDevice) const {
    const ContextContent& ctx = *content_->ctx;
    checkDecryption(ctx, *ct.getContext(), sk, scale, onDevice);
    deb::deb_cipher cipher{detail::kEnginePreset, 1, std::vector<deb::deb_bigpoly>(2)};
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime <= ct.getLevel(); ++prime) {
            cipher.bigpolys[poly].push_back(detail::viewOf(ctx.primes[prime], ct.getPolyData(poly, prime), ctx.degree));
            // Residues are flagged as NTT form, the form ciphertexts keep them in.
            cipher.bigpolys[poly].back().is_ntt = true;
        }
    deb::deb_coeff decoded(ctx.degree);
    content_->engine.decrypt(cipher, detail::engineSecret(sk), &decoded, scale);
    // out is assigned only after the engine returns, so a throw from decrypt leaves it unchanged.
    out = std::move(decoded);
}

// b + sum_d A_d s_d in the module NTT form, prime by prime, then decoded as the ring
// plaintext whose first coefficients are those of the module plaintext.
template <>
void Decryptor::decryptWithScale<MLWE>(const CiphertextBase<MLWE>& ct, const SecretKeyBase<RLWE>& sk,
                                       std::vector<double>& out, double scale, bool onDevice) const {
    const ContextContent& ctx = *content_->ctx;
    checkDecryption(ctx, *ct.getContext(), sk, scale, onDevice);
    const uint64_t n = ctx.degree;
    // The checked ciphertext shares the decryptor's preset, so this is the module rank: MOD1024
    // gives n = 1024 and k = 4.
    const uint64_t k = ctx.rank;
    const auto engineContext = deb::getContext(detail::kEnginePreset);
    deb::deb_bigpoly plain(engineContext, static_cast<unsigned>(ct.getLevel()) + 1);
    detail::SecretResidues part(n);
    for (int prime = 0; prime <= ct.getLevel(); ++prime) {
        const deb::ModArith& arith = ctx.arith->primes[prime];
        const detail::SecretResidues coefficients = detail::secretCoefficients(sk, prime);
        uint64_t* acc = plain.get_data(prime);
        std::copy_n(ct.getPolyData(0, prime), n, acc);
        for (uint64_t d = 0; d < k; ++d) {
            // Part d is s_d: with k = 4 and d = 1, coefficients 1, 5, ..., 4093 of s. It is taken
            // to the module NTT form so A_d multiplies into acc pointwise.
            detail::takeResidueClass(coefficients.data(), k, d, part.data(), n);
            arith.get_ntt()->computeForward<1>(part.data());
            arith.mulAddVector(acc, ct.getPolyData(static_cast<int>(d) + 1, prime), part.data());
        }
        // acc now holds the module plaintext's coefficients modulo this prime; the secret's
        // coefficients are wiped when they leave scope at the end of each iteration.
        arith.get_ntt()->computeBackward<1>(acc);
    }
    deb::deb_coeff decoded(engineContext->get_degree());
    // Decoding covers the ring degree with factor 1 / scale, e.g. scale 1024 multiplies by 1/1024;
    // the resize then keeps the module's n coefficients.
    content_->engine.decodeWithoutFFT(plain, decoded, 1.0 / scale);
    decoded.resize(n);
    out = std::move(decoded);
}

} // namespace Ralvo
