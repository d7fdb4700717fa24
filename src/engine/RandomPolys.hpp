#pragma once

#include "engine/ModArith.hpp"
#include "engine/Types.hpp"

#include <zok/alea.h>

#include <cstdint>
#include <vector>

// Random residue polynomials drawn from an alea stream. The draw order of each
// function is fixed: seeded generators reproduce their keys and ciphertexts.
namespace deb {

// Signed small integers to residues modulo q (negative v becomes q + v).
template <typename T>
void liftSigned(const T* in, std::uint64_t* out, std::size_t n, std::uint64_t q) {
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::int64_t>(in[i]);
        out[i] = static_cast<std::uint64_t>(v) + (q & (0 - static_cast<std::uint64_t>(v < 0)));
    }
}

// The first count residue polynomials of p uniform below their primes, prime by prime.
void fillUniform(alea_state* rng, deb_bigpoly& p, unsigned count);

// One rounded-Gaussian vector of N integers (N = size of the first polynomial)
// lifted into the first L polynomials of out; forward-transformed when ntt.
// draws is scratch of at least N entries.
void sampleGaussianInto(alea_state* rng, double sigma, std::int64_t* draws, const std::vector<ModArith>& arith,
                        deb_bigpoly& out, unsigned L, bool ntt);

// Ternary vector (0 with probability 1/2, +1 and -1 with 1/4 each; one 64-bit
// word per 32 coefficients) lifted into the first L polynomials of out and
// forward-transformed. draws is scratch of at least N entries.
void sampleZOInto(alea_state* rng, std::int64_t* draws, const std::vector<ModArith>& arith, deb_bigpoly& out,
                  unsigned L);

} // namespace deb
