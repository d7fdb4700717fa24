#pragma once

#include "engine/Context.hpp"
#include "engine/FFT.hpp"
#include "engine/ModArith.hpp"
#include "engine/Types.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace deb {

// Makes switching keys from a secret key: RLWE samples over every prime of the
// preset that carry P * Qhat_d times another secret on the primes of gadget
// digit d. All arithmetic is on NTT-domain residues; every random draw comes
// from the generator's own alea stream in a fixed order.
//
// Keys are refused (std::invalid_argument) when no usable secret is at hand:
// a key of another preset or of the wrong shape, a no-argument form on a
// generator made from a preset, a rotation amount of N/2 or more, pack rank 0,
// or a packing or automorphism key for a preset with several secrets.
class KeyGenerator {
public:
    explicit KeyGenerator(deb_preset_t preset, std::optional<std::vector<unsigned char>> seed = std::nullopt);
    // Stores a copy of sk (sharing its residues) for the no-argument forms.
    explicit KeyGenerator(const deb_sk& sk, std::optional<std::vector<unsigned char>> seed = std::nullopt);

    // m samples b_t = -a s_t + e_t sharing one a; no gadget term.
    deb_swk genEncKey(const deb_sk& sk) const;
    // Encrypts s_t^2 under s_t.
    deb_swk genRelinKey(const deb_sk& sk) const;
    // Encrypts s_t under s_t^2.
    deb_swk genMultKey(const deb_sk& sk) const;
    // Encrypts s_t(X^(5^rot mod 2N)) under s_t; rot < N/2.
    deb_swk genLeftRotKey(unsigned rot, const deb_sk& sk) const;
    // The left rotation by (N/2 - rot) mod N/2; rot < N/2.
    deb_swk genRightRotKey(unsigned rot, const deb_sk& sk) const;
    // Encrypts s_t under s_t(X^-1).
    deb_swk genConjKey(const deb_sk& sk) const;
    // Encrypts s_0(X^(2 auto_index + 1)) under s_0; one secret of rank 1.
    deb_swk genAutoKey(const deb_sk& sk, unsigned auto_index) const;
    // Row i encrypts the stored secret's coefficients of class pack_rank - 1 - i
    // modulo pack_rank, moved to class 0, under the stored secret.
    deb_swk genModPackKeyZOK(unsigned pack_rank) const;
    // The same rows written into key, which must already hold pack_rank a-rows and
    // pack_rank b-rows of num_p residue arrays of the ring degree (views of another
    // container's arrays, say); its flags are left as they are. Nothing is written before
    // every check and allocation has passed.
    void genModPackKeyZOK(unsigned pack_rank, deb_swk& key) const;
    // Switches the secret of sk_from, embedded by X -> X^(N / degree of sk_from),
    // to the interleaved secret of sk_to.
    std::vector<deb_swk> genModPackKeyBundle(const deb_sk& sk_from, const deb_sk& sk_to) const;

    // The same on the stored secret.
    deb_swk genEncKey() const;
    deb_swk genRelinKey() const;
    deb_swk genMultKey() const;
    deb_swk genConjKey() const;
    deb_swk genLeftRotKey(unsigned rot) const;
    deb_swk genRightRotKey(unsigned rot) const;

    // Fills digits rows of ax and rows rows of bx (0: the gadget rank and
    // num_secret * gadget rank); row d + t * digits pairs ax[d] with
    // -ax[d] to[t] + e + P Qhat_d from[t] (the last term on digit d's primes only).
    void genSwitchingKey(const deb_bigpoly* from, const deb_bigpoly* to, deb_bigpoly* ax, deb_bigpoly* bx,
                         unsigned digits = 0, unsigned rows = 0) const;
    // Every residue polynomial of p uniform below its prime.
    void sampleUniform(deb_bigpoly& p) const;
    // Rounded-Gaussian error over the first num_primes primes.
    deb_bigpoly sampleGaussian(unsigned num_primes, bool ntt) const;
    // Writes input(X^power) into output's arrays (NTT order); power odd or -1.
    void frobeniusMapInNTT(const deb_bigpoly& input, int power, deb_bigpoly output) const;

    // P mod q_j and Qhat_d mod q_j for every ciphertext prime j.
    const std::vector<std::uint64_t>& get_p_mod_q() const { return p_mod_q_; }
    const std::vector<std::uint64_t>& get_qhat_mod_q() const { return qhat_mod_q_; }

private:
    // Working arrays of switching-key generation, reused across the rows of a packing key.
    struct SwitchingScratch {
        explicit SwitchingScratch(const std::shared_ptr<Context>& ctx);
        deb_bigpoly error;
        zok::detail::SecretVector<std::int64_t> draws;
        zok::detail::SecretVector<std::uint64_t> gadget;
    };
    using Derive = std::function<void(const deb_bigpoly& secret, deb_bigpoly& derived)>;

    void genSwitchingKey(SwitchingScratch& scratch, const deb_bigpoly* from, const deb_bigpoly* to, deb_bigpoly* ax,
                         deb_bigpoly* bx, unsigned digits, unsigned rows) const;
    // b = e - a to over every prime, with a fresh Gaussian error e.
    void noisyProduct(SwitchingScratch& scratch, const deb_bigpoly& a, const deb_bigpoly& to, deb_bigpoly& b) const;
    // b += P Qhat_j from on prime j; scratch of degree entries.
    void addGadgetTerm(unsigned j, const std::uint64_t* from, std::uint64_t* scratch, std::uint64_t* b) const;
    void computeConst();
    unsigned numCipherPrimes() const;
    const deb_sk& storedSecret() const;
    void checkSingleSecret() const;
    void checkRotation(unsigned rot) const;
    // A key of kind with g a-rows and g * m b-rows, flagged is_ntt.
    deb_swk newGadgetKey(deb_swk_kind_t kind, bool is_ntt) const;
    // The gadget key between each s_t and derive(s_t); derived_is_source
    // chooses which of the two the key carries.
    deb_swk genDerivedKey(deb_swk_kind_t kind, const deb_sk& sk, const Derive& derive, bool derived_is_source) const;

    std::shared_ptr<Context> context_;
    std::optional<deb_sk> secret_;
    std::shared_ptr<void> rng_;
    std::vector<std::uint64_t> p_mod_q_;
    std::vector<std::uint64_t> qhat_mod_q_;
    std::vector<std::uint64_t> gadget_factor_; // p_mod_q * qhat_mod_q mod q_j
    std::vector<ModArith> arith_;
    FFT fft_;
};

} // namespace deb
