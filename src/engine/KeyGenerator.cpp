/*
 * Generates switching keys for one preset. The constructor computes, for each ciphertext prime
 * q_j, P mod q_j, Qhat mod q_j over the primes outside j's gadget digit, and their product.
 * genSwitchingKey then writes uniform a-rows and b-rows e - a·to, plus that factor times from on
 * each digit's primes. Each public key method checks the secret, builds or derives the source
 * secret (square, Frobenius image, automorphism image or rearranged coefficients) and routes it
 * through genSwitchingKey or noisyProduct. Every random draw goes through aleaOf(rng_), so all
 * methods consume one shared stream.
 */
#include "engine/KeyGenerator.hpp"

#include "arith/Bits.hpp"
#include "engine/MovedSecretGadget.hpp"
#include "engine/PrimeArith.hpp"
#include "engine/RandomPolys.hpp"
#include "engine/RandomSource.hpp"
#include "engine/SecretKeyGenerator.hpp"
#include "engine/ShapeChecks.hpp"

#include <algorithm>
#include <stdexcept>

namespace deb {

namespace {

// Only the first residue polynomial of the first secret is consulted; every key built from sk
// takes this flag.
bool nttFlagOf(const deb_sk& sk) { return sk.bigpolys.at(0).get_poly(0).is_ntt; }

deb_bigpoly flaggedBigpoly(const std::shared_ptr<Context>& ctx, bool is_ntt) {
    deb_bigpoly p(ctx, ctx->get_num_p());
    for (deb_poly& poly : p) {
        poly.is_ntt = is_ntt;
    }
    return p;
}

} // namespace

// The initializers read context_, which is declared first and so is built before arith_ and fft_;
// computeConst runs in the body, once arith_ exists.
KeyGenerator::KeyGenerator(deb_preset_t preset, std::optional<std::vector<unsigned char>> seed)
    : context_(getContext(preset)), rng_(makeRandomSource(seed)),
      arith_(makePrimeArith(*context_, context_->get_num_p())), fft_(context_->get_degree()) {
    computeConst();
}

KeyGenerator::KeyGenerator(const deb_sk& sk, std::optional<std::vector<unsigned char>> seed)
    : KeyGenerator(sk.preset, std::move(seed)) {
    // sk is checked against the context of its own preset, which the delegated constructor has
    // already built.
    checkSecretKey(*context_, sk);
    secret_ = sk;
}

unsigned KeyGenerator::numCipherPrimes() const { return context_->get_num_base() + context_->get_num_qp(); }

void KeyGenerator::computeConst() {
    const unsigned n_q = numCipherPrimes();
    const unsigned num_p = context_->get_num_p();
    // digit_size = ceil(n_q / gadget rank): with 5 ciphertext primes and rank 2 it is 3, so the
    // digits cover primes 0-2 and 3-4.
    const unsigned digit_size = (n_q + context_->get_gadget_rank() - 1) / context_->get_gadget_rank();
    p_mod_q_.assign(n_q, 0);
    qhat_mod_q_.assign(n_q, 0);
    gadget_factor_.clear();
    for (unsigned j = 0; j < n_q; ++j) {
        const ModArith& arith = arith_[j];
        std::uint64_t p_mod = 1;
        // P is the product of the primes after the ciphertext primes; when there are none it stays
        // 1.
        for (unsigned k = n_q; k < num_p; ++k) {
            p_mod = arith.mulBarrett(p_mod, arith.reduceWord(context_->get_primes()[k]));
        }
        const unsigned lo = (j / digit_size) * digit_size;
        std::uint64_t qhat = 1;
        // For j = 4 in the example above, lo = 3, so Qhat = q0 q1 q2 mod q4.
        for (unsigned k = 0; k < n_q; ++k) {
            if (k < lo || k >= lo + digit_size) {
                qhat = arith.mulBarrett(qhat, arith.reduceWord(context_->get_primes()[k]));
            }
        }
        p_mod_q_[j] = p_mod;
        qhat_mod_q_[j] = qhat;
        gadget_factor_.push_back(arith.mulBarrett(p_mod, qhat));
    }
}

const deb_sk& KeyGenerator::storedSecret() const {
    if (!secret_.has_value()) {
        throw std::invalid_argument("Key generator holds no secret key");
    }
    return *secret_;
}

void KeyGenerator::checkSingleSecret() const {
    if (context_->get_num_secret() != 1 || context_->get_rank() != 1) {
        throw std::invalid_argument("Key kind needs a preset with one secret of rank 1");
    }
}

void KeyGenerator::checkRotation(unsigned rot) const {
    if (rot >= context_->get_num_slots()) {
        throw std::invalid_argument("Rotation amount out of range");
    }
}

void KeyGenerator::sampleUniform(deb_bigpoly& p) const { fillUniform(aleaOf(rng_), p, p.size()); }

deb_bigpoly KeyGenerator::sampleGaussian(unsigned num_primes, bool ntt) const {
    if (num_primes == 0 || num_primes > context_->get_num_p()) {
        throw std::invalid_argument("Prime count out of range");
    }
    deb_bigpoly e(context_, num_primes);
    zok::detail::SecretVector<std::int64_t> draws(context_->get_degree());
    sampleGaussianInto(aleaOf(rng_), context_->get_gaussian_error_stdev(), draws.data(), arith_, e, num_primes, ntt);
    return e;
}

KeyGenerator::SwitchingScratch::SwitchingScratch(const std::shared_ptr<Context>& ctx)
    : error(ctx, ctx->get_num_p()), draws(ctx->get_degree()), gadget(ctx->get_degree()) {}

void KeyGenerator::genSwitchingKey(const deb_bigpoly* from, const deb_bigpoly* to, deb_bigpoly* ax, deb_bigpoly* bx,
                                   unsigned digits, unsigned rows) const {
    // Allocates fresh scratch on every call; the private overload lets a caller reuse one scratch
    // across rows.
    SwitchingScratch scratch(context_);
    genSwitchingKey(scratch, from, to, ax, bx, digits, rows);
}

void KeyGenerator::genSwitchingKey(SwitchingScratch& scratch, const deb_bigpoly* from, const deb_bigpoly* to,
                                   deb_bigpoly* ax, deb_bigpoly* bx, unsigned digits, unsigned rows) const {
    const unsigned num_p = context_->get_num_p();
    const unsigned n_q = numCipherPrimes();
    // Zero picks the defaults, which match the row counts newGadgetKey allocates.
    digits = digits == 0 ? context_->get_gadget_rank() : digits;
    rows = rows == 0 ? context_->get_num_secret() * context_->get_gadget_rank() : rows;
    // Rounded down; each of the per_digit secrets gets one b-row per digit.
    const unsigned per_digit = rows / digits;
    const unsigned digit_size = (n_q + context_->get_gadget_rank() - 1) / context_->get_gadget_rank();

    // All a-rows are drawn before any error, so the stream is consumed as every a-row first, then
    // one error per b-row in digit-major order.
    for (unsigned d = 0; d < digits; ++d) {
        checkBigpolyShape(*context_, ax[d], num_p, "Switching key a-row");
        fillUniform(aleaOf(rng_), ax[d], num_p);
    }
    for (unsigned d = 0; d < digits; ++d) {
        // Clipping to n_q can leave trailing digits empty: 5 primes and rank 4 give digit_size 2
        // and ranges [0,2), [2,4), [4,5) and [5,5), so the last digit's rows get no gadget term.
        const unsigned lo = std::min(d * digit_size, n_q);
        const unsigned hi = std::min(lo + digit_size, n_q);
        for (unsigned t = 0; t < per_digit; ++t) {
            // With digits = 2, secret t = 1 uses row 2 for digit 0 and row 3 for digit 1.
            deb_bigpoly& b = bx[d + t * digits];
            checkBigpolyShape(*context_, b, num_p, "Switching key b-row");
            checkBigpolyShape(*context_, from[t], num_p, "Switching key source");
            checkBigpolyShape(*context_, to[t], num_p, "Switching key target");
            // noisyProduct overwrites every residue of b, so the row's earlier contents do not
            // matter; the gadget term is added afterwards.
            noisyProduct(scratch, ax[d], to[t], b);
            for (unsigned j = lo; j < hi; ++j) {
                addGadgetTerm(j, from[t].get_data(j), scratch.gadget.data(), b.get_data(j));
            }
        }
    }
}

void KeyGenerator::noisyProduct(SwitchingScratch& scratch, const deb_bigpoly& a, const deb_bigpoly& to,
                                deb_bigpoly& b) const {
    const unsigned num_p = context_->get_num_p();
    // A fresh error over all num_p primes, drawn in NTT form to match a and to.
    sampleGaussianInto(aleaOf(rng_), context_->get_gaussian_error_stdev(), scratch.draws.data(), arith_, scratch.error,
                       num_p, true);
    for (unsigned j = 0; j < num_p; ++j) {
        // mulSubVector computes base - x·y, so b = e - a·to.
        arith_[j].mulSubVector(b.get_data(j), scratch.error.get_data(j), a.get_data(j), to.get_data(j),
                               context_->get_degree());
    }
}

void KeyGenerator::addGadgetTerm(unsigned j, const std::uint64_t* from, std::uint64_t* scratch,
                                 std::uint64_t* b) const {
    const std::uint64_t degree = context_->get_degree();
    // The product is fully reduced, so the single subtraction in addVector keeps b in [0, q_j).
    arith_[j].constMult<1>(from, gadget_factor_[j], scratch, degree);
    arith_[j].addVector(b, b, scratch, degree);
}

void KeyGenerator::frobeniusMapInNTT(const deb_bigpoly& input, int power, deb_bigpoly output) const {
    const std::uint64_t degree = context_->get_degree();
    const std::uint64_t two_n = 2 * degree;
    // Normalized into [0, 2N) even for negative powers: -1 with N = 4 becomes 7.
    const std::uint64_t normalized =
        static_cast<std::uint64_t>((power % static_cast<std::int64_t>(two_n) + static_cast<std::int64_t>(two_n)) %
                                   static_cast<std::int64_t>(two_n));
    if (normalized % 2 == 0) {
        throw std::invalid_argument("Automorphism power must be odd");
    }
    if (output.size() < input.size()) {
        throw std::invalid_argument("Automorphism output has too few residue polynomials");
    }
    const unsigned log_degree = context_->get_log_degree();
    // Slot i holds the value at psi^(2 bitrev(i) + 1); X -> X^power moves it.
    std::vector<std::uint32_t> source(degree);
    for (std::uint64_t i = 0; i < degree; ++i) {
        // A product of odd numbers modulo an even 2N stays odd, so (exponent - 1) / 2 is below N.
        // With N = 4 and power 3, slot 0 (psi^1) maps to psi^3, which slot 2 holds, so source[0] =
        // 2.
        const std::uint64_t exponent = (normalized * (2 * zok::detail::bitReverse(i, log_degree) + 1)) % two_n;
        source[i] = static_cast<std::uint32_t>(zok::detail::bitReverse((exponent - 1) / 2, log_degree));
    }
    // Gathering into a buffer before copying lets output share arrays with input, and the one
    // table serves every prime.
    std::vector<std::uint64_t> gathered(degree);
    for (std::size_t j = 0; j < input.size(); ++j) {
        const deb_poly& in = input[j];
        deb_poly& out = output[j];
        if (in.size() != degree || out.size() != degree) {
            throw std::invalid_argument("Automorphism needs residue arrays of the ring degree");
        }
        const std::uint64_t* src = in.residues();
        for (std::uint64_t i = 0; i < degree; ++i) {
            gathered[i] = src[source[i]];
        }
        std::copy(gathered.begin(), gathered.end(), out.residues());
    }
}

deb_swk KeyGenerator::newGadgetKey(deb_swk_kind_t kind, bool is_ntt) const {
    const unsigned g = context_->get_gadget_rank();
    deb_swk key(context_, kind, std::nullopt);
    key.add_bx(context_->get_num_p(), g * context_->get_num_secret(), is_ntt);
    key.add_ax(context_->get_num_p(), g, is_ntt);
    return key;
}

deb_swk KeyGenerator::genDerivedKey(deb_swk_kind_t kind, const deb_sk& sk, const Derive& derive,
                                    bool derived_is_source) const {
    checkSecretKey(*context_, sk);
    const bool flag = nttFlagOf(sk);
    deb_swk key = newGadgetKey(kind, flag);
    std::vector<deb_bigpoly> derived;
    derived.reserve(context_->get_num_secret());
    for (unsigned t = 0; t < context_->get_num_secret(); ++t) {
        derived.push_back(flaggedBigpoly(context_, flag));
        derive(sk.bigpolys[t], derived.back());
    }
    // derived_is_source true encrypts derive(s_t) under s_t; false encrypts s_t under derive(s_t).
    // derived stays alive until genSwitchingKey returns.
    const deb_bigpoly* from = derived_is_source ? derived.data() : sk.bigpolys.data();
    const deb_bigpoly* to = derived_is_source ? sk.bigpolys.data() : derived.data();
    genSwitchingKey(from, to, key.ax.data(), key.bx.data(), 0, 0);
    return key;
}

deb_swk KeyGenerator::genEncKey(const deb_sk& sk) const {
    checkSecretKey(*context_, sk);
    const unsigned num_p = context_->get_num_p();
    const bool flag = nttFlagOf(sk);
    deb_swk key(context_, SWK_ENC, std::nullopt);
    key.add_bx(num_p, context_->get_num_secret(), flag);
    key.add_ax(num_p, 1, flag);
    // One a is shared by every secret's b-row, unlike the gadget keys, which have one a per digit.
    sampleUniform(key.ax[0]);
    SwitchingScratch scratch(context_);
    for (unsigned t = 0; t < context_->get_num_secret(); ++t) {
        noisyProduct(scratch, key.ax[0], sk.bigpolys[t], key.bx[t]);
    }
    return key;
}

namespace {

// s -> s^2, residue by residue.
auto squareWith(const std::vector<ModArith>& arith, std::uint64_t degree) {
    // Pointwise products square the polynomial only when the residues are in NTT form; the lambda
    // holds arith by reference, so it must not outlive that vector.
    return [&arith, degree](const deb_bigpoly& s, deb_bigpoly& out) {
        for (std::size_t j = 0; j < out.size(); ++j) {
            arith[j].mulVector(out.get_data(j), s.get_data(j), s.get_data(j), degree);
        }
    };
}

} // namespace

deb_swk KeyGenerator::genRelinKey(const deb_sk& sk) const {
    return genDerivedKey(SWK_RELIN, sk, squareWith(arith_, context_->get_degree()), true);
}

deb_swk KeyGenerator::genMultKey(const deb_sk& sk) const {
    return genDerivedKey(SWK_MULT, sk, squareWith(arith_, context_->get_degree()), false);
}

deb_swk KeyGenerator::genLeftRotKey(unsigned rot, const deb_sk& sk) const {
    checkRotation(rot);
    const int power = static_cast<int>(fft_.get_rotation_group()[rot]);
    return genDerivedKey(
        SWK_LEFT_ROT, sk, [this, power](const deb_bigpoly& s, deb_bigpoly& out) { frobeniusMapInNTT(s, power, out); },
        true);
}

deb_swk KeyGenerator::genRightRotKey(unsigned rot, const deb_sk& sk) const {
    checkRotation(rot);
    const unsigned half = context_->get_num_slots();
    // With 8 slots, rot = 3 becomes a left rotation by 5, and rot = 0 stays 0.
    return genLeftRotKey((half - rot) % half, sk);
}

deb_swk KeyGenerator::genConjKey(const deb_sk& sk) const {
    return genDerivedKey(
        SWK_CONJ, sk, [this](const deb_bigpoly& s, deb_bigpoly& out) { frobeniusMapInNTT(s, -1, out); }, false);
}

deb_swk KeyGenerator::genAutoKey(const deb_sk& sk, unsigned auto_index) const {
    checkSingleSecret();
    checkSecretKey(*context_, sk);
    const std::uint64_t degree = context_->get_degree();
    const std::uint64_t two_n = 2 * degree;
    deb_swk key = newGadgetKey(SWK_AUTO, nttFlagOf(sk));
    // k is odd, so i -> i k mod N is a bijection and each coefficient of mapped is written exactly
    // once.
    const std::uint64_t k = (2 * std::uint64_t{auto_index} + 1) % two_n;
    zok::detail::SecretVector<signed char> mapped(degree, 0);
    for (std::uint64_t i = 0; i < degree; ++i) {
        const std::uint64_t p = (i * k) % two_n;
        const auto c = static_cast<signed char>(sk.coeffs[i]);
        // X^N = -1: with N = 4 and k = 3, coefficient 2 goes to X^6 = -X^2 and lands negated in
        // slot 2.
        if (p < degree) {
            mapped[p] = c;
        } else {
            mapped[p - degree] = static_cast<signed char>(-c);
        }
    }
    // aux holds s(X^k) as a secret of this context, and the key encrypts it under sk.
    const deb_sk aux = SecretKeyGenerator::genSecretKeyFromCoeff(context_, arith_, mapped.data());
    genSwitchingKey(aux.bigpolys.data(), sk.bigpolys.data(), key.ax.data(), key.bx.data(), 0, 0);
    return key;
}

deb_swk KeyGenerator::genModPackKeyZOK(unsigned pack_rank) const {
    checkSingleSecret();
    // Fails early when the generator holds no stored secret.
    const bool flag = nttFlagOf(storedSecret());
    if (pack_rank == 0) {
        throw std::invalid_argument("Pack rank must be at least 1");
    }
    deb_swk key(context_, SWK_MODPACK_ZOK, std::nullopt);
    key.add_bx(context_->get_num_p(), pack_rank, flag);
    key.add_ax(context_->get_num_p(), pack_rank, flag);
    genModPackKeyZOK(pack_rank, key);
    return key;
}

void KeyGenerator::genModPackKeyZOK(unsigned pack_rank, deb_swk& key) const {
    checkSingleSecret();
    const deb_sk& secret = storedSecret();
    if (pack_rank == 0) {
        throw std::invalid_argument("Pack rank must be at least 1");
    }
    const unsigned num_p = context_->get_num_p();
    // All checks, the scratch and the gadget come before the first write, so a rejected call
    // leaves key untouched.
    if (key.ax.size() != pack_rank || key.bx.size() != pack_rank) {
        throw std::invalid_argument("Packing key must hold pack rank a- and b-rows");
    }
    for (unsigned i = 0; i < pack_rank; ++i) {
        checkBigpolyShape(*context_, key.ax[i], num_p, "Switching key a-row");
        checkBigpolyShape(*context_, key.bx[i], num_p, "Switching key b-row");
    }
    const std::uint64_t k = pack_rank;
    const unsigned g = context_->get_gadget_rank();
    // ceil(n_q / g) primes per digit, as in computeConst.
    const unsigned digit_primes = std::min((numCipherPrimes() + g - 1) / g, numCipherPrimes());
    SwitchingScratch scratch(context_);
    const MovedSecretGadget gadget(arith_, gadget_factor_, digit_primes, k);
    for (std::uint64_t i = 0; i < k; ++i) {
        fillUniform(aleaOf(rng_), key.ax[i], num_p);
        noisyProduct(scratch, key.ax[i], secret.bigpolys[0], key.bx[i]);
        // Row i adds class k - 1 - i: with pack rank 3, row 0 carries class 2 and row 2 carries
        // class 0.
        gadget.addTo(secret.coeffs.data(), k - 1 - i, key.bx[i], scratch.gadget.data());
    }
}

std::vector<deb_swk> KeyGenerator::genModPackKeyBundle(const deb_sk& sk_from, const deb_sk& sk_to) const {
    const auto ctx_from = getContext(sk_from.preset);
    const auto ctx_to = getContext(sk_to.preset);
    checkSecretKey(*ctx_from, sk_from);
    checkSecretKey(*ctx_to, sk_to);
    const std::uint64_t degree = context_->get_degree();
    const std::uint64_t d_a = ctx_from->get_degree();
    const std::uint64_t r_a = ctx_from->get_rank();
    const std::uint64_t d_b = ctx_to->get_degree();
    const std::uint64_t r_b = ctx_to->get_rank();
    // The target ring has degree N = r_b d_b, and r_b ≤ N / d_a keeps the source slots written
    // below distinct.
    if (degree != r_b * d_b || degree % d_a != 0 || r_b > degree / d_a) {
        throw std::invalid_argument("Packing bundle needs compatible ring degrees and ranks");
    }
    zok::detail::SecretVector<signed char> to_coeffs(degree, 0);
    for (std::uint64_t p = 0; p < r_b; ++p) {
        for (std::uint64_t k = 0; k < d_b; ++k) {
            // Interleaves the r_b target secrets: with r_b = 2 and d_b = 4, secret 0 fills the
            // even slots and secret 1 the odd ones.
            to_coeffs[p + k * r_b] = static_cast<signed char>(sk_to.coeffs[p * d_b + k]);
        }
    }
    const deb_sk to_sk = SecretKeyGenerator::genSecretKeyFromCoeff(context_, arith_, to_coeffs.data());

    const bool flag_from = nttFlagOf(sk_from);
    // One key per group of r_b source secrets, rounded down; r_a below r_b yields no keys.
    const std::uint64_t count = r_a / r_b;
    const std::uint64_t stride = degree / d_a;
    std::vector<deb_swk> keys;
    zok::detail::SecretVector<signed char> from_coeffs(degree);
    for (std::uint64_t i = 0; i < count; ++i) {
        deb_swk& key = keys.emplace_back(newGadgetKey(SWK_MODPACK_BUNDLE, flag_from));
        // Cleared on each pass, so slots not written below are zero.
        std::fill(from_coeffs.begin(), from_coeffs.end(), 0);
        for (std::uint64_t p = 0; p < r_b; ++p) {
            for (std::uint64_t k = 0; k < d_a; ++k) {
                // Coefficient k of secret i r_b + p of sk_from goes to slot p + k N/d_a; with N =
                // 8 and d_a = 2, secret p fills slots p and p + 4.
                from_coeffs[p + k * stride] = static_cast<signed char>(sk_from.coeffs[i * d_a * r_b + p * d_a + k]);
            }
        }
        const deb_sk from_sk = SecretKeyGenerator::genSecretKeyFromCoeff(context_, arith_, from_coeffs.data());
        genSwitchingKey(from_sk.bigpolys.data(), to_sk.bigpolys.data(), key.ax.data(), key.bx.data(), 0, 0);
    }
    return keys;
}

// The no-argument forms throw when the generator was built from a preset alone.
deb_swk KeyGenerator::genEncKey() const { return genEncKey(storedSecret()); }
deb_swk KeyGenerator::genRelinKey() const { return genRelinKey(storedSecret()); }
deb_swk KeyGenerator::genMultKey() const { return genMultKey(storedSecret()); }
deb_swk KeyGenerator::genConjKey() const { return genConjKey(storedSecret()); }
deb_swk KeyGenerator::genLeftRotKey(unsigned rot) const { return genLeftRotKey(rot, storedSecret()); }
deb_swk KeyGenerator::genRightRotKey(unsigned rot) const { return genRightRotKey(rot, storedSecret()); }

} // namespace deb
