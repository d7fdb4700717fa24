#pragma once

#include "engine/Context.hpp"
#include "engine/ModArith.hpp"
#include "engine/Types.hpp"

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace deb {

// Makes engine secret keys: sparse ternary secrets of the preset's Hamming
// weight, or caller-given coefficients, as NTT-domain residues over every prime.
// Coefficient layout: rank * num_secret * degree signed bytes, secret after
// secret, ring element after ring element, byte i the coefficient of X^i.
class SecretKeyGenerator {
public:
    // Seeded from the first 64 bytes of seed, else from the system random device.
    explicit SecretKeyGenerator(deb_preset_t preset, std::optional<std::vector<unsigned char>> seed = std::nullopt);

    // Samples a new secret from this generator's stream.
    deb_sk genSecretKey();
    deb_sk genSecretKey(const signed char* coeffs) const;
    // A generator made from (preset, seed), used once.
    static deb_sk genSecretKey(deb_preset_t preset, std::optional<std::vector<unsigned char>> seed);

    // rank * num_secret * degree coefficients, each secret of the preset's Hamming weight.
    static zok::detail::SecretVector<signed char> genCoeff(const std::shared_ptr<Context>& ctx,
                                                           std::shared_ptr<void> rng);
    // Reads exactly rank * num_secret * degree bytes of coeffs.
    static deb_sk genSecretKeyFromCoeff(const std::shared_ptr<Context>& ctx, const signed char* coeffs);
    // The same with the caller's arithmetic for every prime (arith[j] for prime j).
    static deb_sk genSecretKeyFromCoeff(const std::shared_ptr<Context>& ctx, const std::vector<ModArith>& arith,
                                        const signed char* coeffs);

    // One ring element's degree coefficients as NTT-domain residues in every
    // polynomial of out (arith[j] for polynomial j).
    static void coeffToNtt(const std::vector<ModArith>& arith, const signed char* coeffs, deb_bigpoly& out);

    // The key file is one length-framed serialized secret key.
    static void saveSecret(const deb_sk& sk, const std::string& path);
    static void loadSecret(deb_sk& sk, const std::string& path);
    // The content of a secret-key file read from in; name stands for it in messages.
    static deb_sk readSecret(std::istream& in, const std::string& name);

private:
    std::shared_ptr<void> rng_;
    std::shared_ptr<Context> context_;
};

} // namespace deb
