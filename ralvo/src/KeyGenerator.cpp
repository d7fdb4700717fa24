/*
 * Derives keys from a ring secret key: the encryption key, written into a KeyPack the generator
 * owns, and a bundle of switching keys for packing module ciphertexts into one ring ciphertext.
 * The constructor checks that the context is a ring context and that the key shares it. It then
 * keeps the context, its own copy of the key, an empty pack and a seeded engine generator
 * together. Each generating call converts the secret through engineSecret.
 */
#include <Ralvo/KeyGenerator.hpp>

#include "BundleContent.hpp"
#include "Internal.hpp"

#include "engine/KeyGenerator.hpp"

#include <algorithm>
#include <stdexcept>

namespace Ralvo {

ModPackKeyBundle::ModPackKeyBundle() = default;

// A default-constructed bundle has no content, so empty() stays true until genModPackKeyBundle
// fills one.
bool ModPackKeyBundle::empty() const { return !content_; }

const Context& ModPackKeyBundle::getModuleContext() const {
    if (!content_) throw std::invalid_argument("ModPackKeyBundle holds no keys");
    return content_->moduleContext;
}

struct KeyGenerator::Content {
    Context ctx;
    SecretKeyBase<RLWE> sk;
    KeyPack pack;
    deb::KeyGenerator engine;
};

KeyGenerator::KeyGenerator(const Context& ctx, const SecretKeyBase<RLWE>& sk,
                           std::optional<std::vector<unsigned char>> seed) {
    const ContextContent& content = detail::contentOf(ctx, "Key generator");
    detail::requireRing(content, "Key generator");
    detail::requireSameContext(content, *sk.getContext(), "Key generator");
    content_ = std::unique_ptr<Content>(
        new Content{ctx, sk, KeyPack(ctx), deb::KeyGenerator(detail::kEnginePreset, std::move(seed))});
}

KeyGenerator::~KeyGenerator() = default;

void KeyGenerator::genEncKey() {
    const deb::deb_swk key = content_->engine.genEncKey(detail::engineSecret(content_->sk));
    const uint64_t degree = content_->ctx->degree;
    for (int prime = 0; prime <= detail::kTopLevel; ++prime) {
        // The engine key's bx goes to pack polynomial 0 and its ax to polynomial 1. Taking the
        // writable pointer from getEncKeyData is what marks the pack as holding a key.
        std::copy_n(key.bx[0].get_data(prime), degree, content_->pack.getEncKeyData(0, prime));
        std::copy_n(key.ax[0].get_data(prime), degree, content_->pack.getEncKeyData(1, prime));
    }
}

const KeyPack& KeyGenerator::getKeyPack() const { return content_->pack; }

ModPackKeyBundle KeyGenerator::genModPackKeyBundle(const Context& moduleContext) {
    const ContextContent& module = detail::contentOf(moduleContext, "Packing key bundle");
    // A rank below 2 is rejected before any key work starts.
    if (module.rank < 2) throw std::invalid_argument("Packing key bundle needs a module preset");
    const ContextContent& ring = *content_->ctx;
    const uint64_t k = module.rank;
    const auto engineContext = deb::getContext(detail::kEnginePreset);
    const deb::deb_sk secret = detail::engineSecret(content_->sk);

    auto content = std::make_shared<ModPackKeyBundle::Content>();
    content->moduleContext = moduleContext;
    std::vector<detail::SecretResidues> coefficients;
    for (int prime = 0; prime <= detail::kTopLevel; ++prime)
        coefficients.push_back(detail::secretCoefficients(content_->sk, prime));
    detail::SecretResidues spread(ring.degree);
    // With s = sum_d X^d s_d(X^k), key d switches from s_d(X^k) to s itself. Example: k = 2, d =
    // 1, ring degree 8 puts coefficients 1, 3, 5, 7 of s at positions 0, 2, 4, 6.
    for (uint64_t d = 0; d < k; ++d) {
        // s_d(X^k): the coefficients of class d kept in place of class 0.
        deb::deb_bigpoly from(engineContext, detail::kTopLevel + 1);
        for (int prime = 0; prime <= detail::kTopLevel; ++prime) {
            // spread is reused for every prime and class, so it is cleared first; the positions
            // between multiples of k must stay zero.
            std::fill(spread.begin(), spread.end(), 0);
            for (uint64_t i = 0; i < module.degree; ++i) spread[i * k] = coefficients[prime][d + i * k];
            ring.arith->primes[prime].get_ntt()->computeForward<1>(spread.data());
            std::copy(spread.begin(), spread.end(), from.get_data(prime));
        }
        content->b.emplace_back(engineContext, detail::kTopLevel + 1);
        content->a.emplace_back(engineContext, detail::kTopLevel + 1);
        content_->engine.genSwitchingKey(&from, &secret.bigpolys[0], &content->a.back(), &content->b.back(), 1, 1);
        // The spread copy of the secret held in from is wiped once its key is made.
        for (const deb::deb_poly& poly : from) detail::secureWipe(poly.residues(), poly.size() * sizeof(uint64_t));
    }
    ModPackKeyBundle bundle;
    bundle.content_ = std::move(content);
    return bundle;
}

} // namespace Ralvo
