/*
 * Stores a ring secret key as its residues at every prime of the context, kept in NTT form, and
 * bridges it to the engine's representation. The constructor lifts the signed coefficients prime
 * by prime and transforms them. Copies duplicate the whole Content, and the Content destructor
 * wipes the residues. secretCoefficients and engineSecret read back through getSxData, which
 * bounds-checks the polynomial and the prime.
 */
#include <Ralvo/SecretKey.hpp>

#include "Internal.hpp"

#include "engine/RandomPolys.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace Ralvo {

struct SecretKeyBase<RLWE>::Content {
    Context ctx;
    std::vector<uint64_t> residues; // [prime][degree], NTT form

    Content() = default;
    Content(const Content&) = default;
    ~Content() { detail::secureWipe(residues.data(), residues.size() * sizeof(uint64_t)); }
};

// coefficients must hold one signed value per ring coefficient; the same array is lifted for each
// prime.
SecretKeyBase<RLWE>::SecretKeyBase(const Context& ctx, const int* coefficients) {
    const ContextContent& content = detail::contentOf(ctx, "Secret key");
    detail::requireRing(content, "Secret key");
    if (!coefficients) throw std::invalid_argument("Secret key needs its coefficients");
    content_ = std::make_unique<Content>();
    content_->ctx = ctx;
    content_->residues.resize(content.primes.size() * content.degree);
    for (size_t j = 0; j < content.primes.size(); ++j) {
        uint64_t* residues = content_->residues.data() + j * content.degree;
        deb::liftSigned(coefficients, residues, content.degree, content.primes[j]);
        content.arith->primes[j].get_ntt()->computeForward<1>(residues);
    }
}

// Deep copy: each key owns its own Content, so wiping one copy on destruction leaves the others
// intact.
SecretKeyBase<RLWE>::SecretKeyBase(const SecretKeyBase& other) : content_(std::make_unique<Content>(*other.content_)) {}

// Moves hand over the Content without copying the residues.
SecretKeyBase<RLWE>::SecretKeyBase(SecretKeyBase&& other) noexcept = default;

SecretKeyBase<RLWE>& SecretKeyBase<RLWE>::operator=(const SecretKeyBase& other) {
    if (this != &other) content_ = std::make_unique<Content>(*other.content_);
    return *this;
}

SecretKeyBase<RLWE>& SecretKeyBase<RLWE>::operator=(SecretKeyBase&& other) noexcept = default;

SecretKeyBase<RLWE>::~SecretKeyBase() = default;

const Context& SecretKeyBase<RLWE>::getContext() const { return content_->ctx; }

uint64_t* SecretKeyBase<RLWE>::getSxData(int poly, int prime) {
    if (poly != 0) throw std::invalid_argument("Secret key has polynomial 0 only");
    if (prime < 0 || static_cast<size_t>(prime) >= content_->ctx->primes.size())
        throw std::invalid_argument("Secret key prime index " + std::to_string(prime) + " out of range");
    return content_->residues.data() + static_cast<size_t>(prime) * content_->ctx->degree;
}

const uint64_t* SecretKeyBase<RLWE>::getSxData(int poly, int prime) const {
    // The const overload reuses the non-const checks rather than repeating them.
    return const_cast<SecretKeyBase*>(this)->getSxData(poly, prime);
}

namespace detail {

SecretResidues secretCoefficients(const SecretKeyBase<RLWE>& sk, int prime) {
    const ContextContent& ctx = *sk.getContext();
    SecretResidues coefficients(sk.getSxData(0, prime), sk.getSxData(0, prime) + ctx.degree);
    // The inverse NTT at one prime gives the coefficients as residues modulo that prime.
    ctx.arith->primes[prime].get_ntt()->computeBackward<1>(coefficients.data());
    return coefficients;
}

deb::deb_sk engineSecret(const SecretKeyBase<RLWE>& sk) {
    const ContextContent& ctx = *sk.getContext();
    deb::deb_sk secret;
    secret.preset = kEnginePreset;
    secret.coeffs.assign(ctx.degree, 0);
    // One bigpoly holds a residue polynomial per prime, built by viewOf over the key's own arrays
    // and flagged as already in NTT form.
    deb::deb_bigpoly& residues = secret.bigpolys.emplace_back();
    for (size_t j = 0; j < ctx.primes.size(); ++j) {
        residues.push_back(viewOf(ctx.primes[j], sk.getSxData(0, static_cast<int>(j)), ctx.degree));
        residues.back().is_ntt = true;
    }
    return secret;
}

} // namespace detail
} // namespace Ralvo
