/*
 * Secret keys come from two steps: genCoeff samples signed coefficient bytes from the stream, and
 * genSecretKeyFromCoeff copies them into the key and, through coeffToNtt, lifts each degree-sized
 * block into every prime and forward-transforms it. An instance holds the stream and the preset's
 * context; the overload taking coefficients never draws from a stream.
 */
#include "engine/SecretKeyGenerator.hpp"

#include "engine/PrimeArith.hpp"
#include "engine/RandomPolys.hpp"
#include "engine/RandomSource.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace deb {

namespace {

std::size_t coefficientCount(const Context& ctx) {
    // FGb gives 1 * 1 * 65536 = 65536 coefficients; FGbMS gives 1 * 4 * 65536 = 262144.
    return std::size_t{ctx.get_rank()} * ctx.get_num_secret() * ctx.get_degree();
}

} // namespace

// The seed is taken by value, so the wipe inside makeRandomSource spends this constructor's copy.
SecretKeyGenerator::SecretKeyGenerator(deb_preset_t preset, std::optional<std::vector<unsigned char>> seed)
    : rng_(makeRandomSource(seed)), context_(getContext(preset)) {}

deb_sk SecretKeyGenerator::genSecretKey() {
    const auto coeffs = genCoeff(context_, rng_);
    return genSecretKeyFromCoeff(context_, coeffs.data());
}

deb_sk SecretKeyGenerator::genSecretKey(const signed char* coeffs) const {
    return genSecretKeyFromCoeff(context_, coeffs);
}

deb_sk SecretKeyGenerator::genSecretKey(deb_preset_t preset, std::optional<std::vector<unsigned char>> seed) {
    return SecretKeyGenerator(preset, std::move(seed)).genSecretKey();
}

zok::detail::SecretVector<signed char> SecretKeyGenerator::genCoeff(const std::shared_ptr<Context>& ctx,
                                                                    std::shared_ptr<void> rng) {
    const std::size_t per_secret = std::size_t{ctx->get_rank()} * ctx->get_degree();
    const std::size_t total = coefficientCount(*ctx);
    zok::detail::SecretVector<std::int32_t> sampled(total);
    // Each secret is sampled on its own, so every block of rank * degree entries carries the
    // preset's Hamming weight by itself; the order of these calls decides which key a given seed
    // yields.
    for (std::size_t t = 0; t < ctx->get_num_secret(); ++t) {
        const int status = alea_sample_hwt_int32_array(aleaOf(rng), sampled.data() + t * per_secret, per_secret,
                                                       static_cast<int>(ctx->get_hamming_weight()));
        if (status == ALEA_ERR_NO_MEMORY) {
            throw std::bad_alloc();
        }
        if (status != ALEA_OK) {
            throw std::runtime_error("Hamming-weight sampling refused its arguments");
        }
    }
    zok::detail::SecretVector<signed char> coeffs(total);
    // Narrowing to signed char keeps values in -128..127 unchanged.
    std::transform(sampled.begin(), sampled.end(), coeffs.data(),
                   [](std::int32_t c) { return static_cast<signed char>(c); });
    return coeffs;
}

deb_sk SecretKeyGenerator::genSecretKeyFromCoeff(const std::shared_ptr<Context>& ctx, const signed char* coeffs) {
    return genSecretKeyFromCoeff(ctx, makePrimeArith(*ctx, ctx->get_num_p()), coeffs);
}

deb_sk SecretKeyGenerator::genSecretKeyFromCoeff(const std::shared_ptr<Context>& ctx,
                                                 const std::vector<ModArith>& arith, const signed char* coeffs) {
    // Every prime of the preset is transformed, so arith needs an entry for each of the num_p
    // primes; extra entries are ignored.
    if (arith.size() < ctx->get_num_p()) {
        throw std::invalid_argument("Arithmetic missing for some primes of the preset");
    }
    deb_sk sk(ctx);
    std::copy_n(coeffs, sk.coeffs.size(), sk.coeffs.begin());
    for (std::size_t k = 0; k < sk.bigpolys.size(); ++k) {
        // Ring element k starts at byte k * degree of coeffs, the layout genCoeff produces.
        coeffToNtt(arith, coeffs + k * ctx->get_degree(), sk.bigpolys[k]);
    }
    return sk;
}

void SecretKeyGenerator::coeffToNtt(const std::vector<ModArith>& arith, const signed char* coeffs, deb_bigpoly& out) {
    if (arith.size() < out.size()) {
        throw std::invalid_argument("Arithmetic missing for some primes of the polynomial");
    }
    for (std::size_t j = 0; j < out.size(); ++j) {
        deb_poly& poly = out.get_poly(j);
        liftSigned(coeffs, poly.residues(), poly.size(), poly.prime);
        arith[j].get_ntt()->computeForward<1>(poly.residues());
        poly.is_ntt = true;
    }
}

} // namespace deb
