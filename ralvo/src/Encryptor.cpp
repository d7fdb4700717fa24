/*
 * Encrypts a message under a key pack's public key through the engine encryptor, which owns the
 * seeded random stream. Every argument is checked before the engine is called. Then the pack's
 * residues and a fresh zero-filled ciphertext are lent to the engine as views, and the result
 * replaces ct only at the end.
 */
#include <Ralvo/Encryptor.hpp>

#include "Internal.hpp"

#include "engine/Encryptor.hpp"

#include <stdexcept>

namespace Ralvo {

struct Encryptor::Content {
    Context ctx;
    deb::Encryptor engine;
};

Encryptor::Encryptor(const Context& ctx, std::optional<std::vector<unsigned char>> seed) {
    detail::requireRing(detail::contentOf(ctx, "Encryptor"), "Encryptor");
    // The seed moves into the engine, whose stream serves every encryption by this encryptor and
    // by its copies, which share content_.
    content_ = std::make_shared<Content>(Content{ctx, deb::Encryptor(detail::kEnginePreset, std::move(seed))});
}

Encryptor::~Encryptor() = default;

template <>
void Encryptor::encryptWithScale<RLWE>(const std::vector<double>& message, const KeyPack& pack,
                                       CiphertextBase<RLWE>& ct, int level, double scale, bool onDevice) const {
    const ContextContent& ctx = *content_->ctx;
    detail::refuseDevice(onDevice, "Encryption");
    detail::requireSameContext(ctx, *pack.getContext(), "Encryption key");
    detail::requireSameContext(ctx, *ct.getContext(), "Ciphertext");
    if (!pack.hasEncKey()) throw std::invalid_argument("Key pack holds no encryption key");
    if (level < 0 || level > detail::kTopLevel) throw std::invalid_argument("Encryption level must be 0 or 1");
    detail::requirePositiveScale(scale);
    if (message.size() > ctx.degree) throw std::invalid_argument("Message longer than the ring degree");

    deb::deb_swk key(deb::getContext(detail::kEnginePreset), SWK_ENC, std::nullopt);
    key.bx.emplace_back();
    key.ax.emplace_back();
    deb::deb_cipher out;
    out.bigpolys.resize(2);
    // Key views stop at the requested level, so encryption at level 0 reads only the pack's
    // residues modulo Q. Pack polynomial 0 is b and polynomial 1 is a.
    for (int prime = 0; prime <= level; ++prime) {
        const uint64_t q = ctx.primes[prime];
        key.bx[0].push_back(detail::viewOf(q, pack.getEncKeyData(0, prime), ctx.degree));
        key.ax[0].push_back(detail::viewOf(q, pack.getEncKeyData(1, prime), ctx.degree));
    }
    // The engine refuses a message it cannot encode before it writes; ct takes the level
    // only once the residues are in place.
    CiphertextBase<RLWE> staged(ct.getContext(), false, level == detail::kTopLevel);
    for (int poly = 0; poly < 2; ++poly)
        for (int prime = 0; prime <= level; ++prime)
            out.bigpolys[poly].push_back(
                detail::viewOf(ctx.primes[prime], staged.getPolyData(poly, prime), ctx.degree));
    content_->engine.encrypt(&message, key, out, deb::EncryptOptions{scale, level, true});
    // Move assignment hands staged's content to ct and releases ct's old residues.
    ct = std::move(staged);
}

} // namespace Ralvo
