#pragma once

#include "engine/Context.hpp"
#include "engine/Span.hpp"

#include "base/SecureWipe.hpp"

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What a switching key is for.
enum deb_swk_kind_t : std::uint32_t {
    SWK_ENC = 1,
    SWK_MULT = 2,
    SWK_LEFT_ROT = 3,
    SWK_CONJ = 4,
    SWK_RELIN = 5,
    SWK_AUTO = 6,
    SWK_MODPACK_BUNDLE = 7,
    SWK_MODPACK_ZOK = 8,
};

namespace deb {

// Alignment of every residue array the engine allocates.
inline constexpr std::size_t kResidueAlignment = 256;

// One polynomial modulo one prime. Copies are shallow: they share the residues.
struct deb_poly {
    std::uint64_t prime = 0;
    bool is_ntt = false;
    std::shared_ptr<span<unsigned long>> data;

    // A fresh zeroed array of ctx->get_degree() residues modulo prime prime_index.
    deb_poly(const std::shared_ptr<Context>& ctx, unsigned prime_index);
    // A fresh zeroed array of degree residues modulo prime.
    deb_poly(std::uint64_t prime, unsigned degree);
    // A view of count caller-owned residues modulo prime, as after set_data.
    deb_poly(std::uint64_t prime, std::uint64_t* external, unsigned count);

    // Views caller-owned memory from now on; the caller keeps it alive.
    void set_data(std::uint64_t* external, unsigned count);

    unsigned long* residues() const { return data->data(); }
    std::uint64_t size() const { return data->size(); }
};

// A polynomial in residue-number form: entry j holds the residues modulo prime j.
struct deb_bigpoly : std::vector<deb_poly> {
    deb_bigpoly() = default;
    // count residue polynomials for primes 0 ... count - 1.
    deb_bigpoly(const std::shared_ptr<Context>& ctx, unsigned count);
    // All primes when full, else the primes of a fresh ciphertext. Exactly bool,
    // so that a literal count never picks this overload.
    template <std::same_as<bool> Full>
    deb_bigpoly(const std::shared_ptr<Context>& ctx, Full full)
        : deb_bigpoly(ctx, full ? ctx->get_num_p() : ctx->get_encryption_level() + 1) {}

    // Checked access; std::out_of_range "Index out of range in get_data".
    deb_poly& get_poly(std::size_t index);
    const deb_poly& get_poly(std::size_t index) const;
    unsigned long* get_data(std::size_t index) const { return get_poly(index).residues(); }
};

// Real plaintext in the coefficient encoding: entry i is the coefficient of X^i.
using deb_coeff = std::vector<double>;

struct deb_complex {
    double real = 0.0;
    double imag = 0.0;
};

// Complex plaintext in the slot encoding.
using deb_message = std::vector<deb_complex>;

// Ciphertext: decryption evaluates sum_k bigpolys[k] * s^k.
struct deb_cipher {
    deb_preset_t preset = PRESET_EMPTY;
    std::uint32_t status = 0; // 1 once the components are filled
    std::vector<deb_bigpoly> bigpolys;
};

struct deb_sk {
    deb_preset_t preset = PRESET_EMPTY;
    zok::detail::SecretVector<std::int8_t> coeffs; // rank * num_secret * degree ternary coefficients
    std::vector<deb_bigpoly> bigpolys;             // rank * num_secret polynomials over all primes, NTT domain

    deb_sk() = default;
    // Zero coefficients and unfilled polynomials shaped for the context's preset.
    explicit deb_sk(const std::shared_ptr<Context>& ctx);
};

struct deb_swk {
    std::shared_ptr<Context> context;
    deb_swk_kind_t kind;
    std::optional<unsigned> index;
    std::uint32_t gadget_rank;
    std::vector<deb_bigpoly> ax;
    std::vector<deb_bigpoly> bx;

    deb_swk(std::shared_ptr<Context> ctx, deb_swk_kind_t kind, std::optional<unsigned> index);

    // Append count rows of num_primes residue polynomials, then flag every row
    // (old ones included) with is_ntt.
    void add_ax(unsigned num_primes, unsigned count, bool is_ntt);
    void add_bx(unsigned num_primes, unsigned count, bool is_ntt);
};

} // namespace deb
