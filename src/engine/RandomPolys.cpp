/*
 * Fills residue polynomials from an alea stream. fillUniform draws each prime independently, while
 * the Gaussian and ternary samplers draw one signed vector, and liftAndTransform writes that same
 * vector into every requested prime, optionally in NTT form.
 */
#include "engine/RandomPolys.hpp"

#include <stdexcept>

namespace deb {

namespace {

// arith[j] must be the arithmetic for out's prime j; each polynomial's is_ntt is set to match the
// form it now holds.
void liftAndTransform(const std::int64_t* draws, const std::vector<ModArith>& arith, deb_bigpoly& out, unsigned L,
                      bool ntt) {
    for (unsigned j = 0; j < L; ++j) {
        deb_poly& poly = out.get_poly(j);
        liftSigned(draws, poly.residues(), poly.size(), poly.prime);
        if (ntt) {
            arith[j].get_ntt()->computeForward<1>(poly.residues());
        }
        poly.is_ntt = ntt;
    }
}

} // namespace

void fillUniform(alea_state* rng, deb_bigpoly& p, unsigned count) {
    for (unsigned j = 0; j < count; ++j) {
        deb_poly& poly = p.get_poly(j);
        alea_get_random_uint64_array_in_range(rng, poly.residues(), poly.size(), poly.prime);
    }
}

void sampleGaussianInto(alea_state* rng, double sigma, std::int64_t* draws, const std::vector<ModArith>& arith,
                        deb_bigpoly& out, unsigned L, bool ntt) {
    const std::size_t n = out.get_poly(0).size();
    if (alea_sample_gaussian_int64_array(rng, draws, n, sigma) != ALEA_OK) {
        throw std::runtime_error("Gaussian sampling refused its arguments");
    }
    liftAndTransform(draws, arith, out, L, ntt);
}

void sampleZOInto(alea_state* rng, std::int64_t* draws, const std::vector<ModArith>& arith, deb_bigpoly& out,
                  unsigned L) {
    const std::size_t n = out.get_poly(0).size();
    // Each 64-bit word feeds 32 coefficients, two bits apiece: bit 2g says nonzero and bit 2g + 1
    // gives the sign, so bits (1, 0) give 1 * (0 - 1) = -1, later lifted to q - 1.
    for (std::size_t group = 0; group < n; group += 32) {
        const std::uint64_t word = alea_get_random_uint64(rng);
        for (unsigned g = 0; g < 32; ++g) {
            const auto nonzero = static_cast<std::int64_t>((word >> (2 * g)) & 1);
            const auto positive = static_cast<std::int64_t>((word >> (2 * g + 1)) & 1);
            draws[group + g] = nonzero * (2 * positive - 1);
        }
    }
    liftAndTransform(draws, arith, out, L, true);
}

} // namespace deb
