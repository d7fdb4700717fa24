/*
 * Validates engine objects against a context before use: a multi-prime polynomial must hold its
 * first num_primes residue polynomials over the preset's primes in order, each with get_degree()
 * residues, and a secret key must match its preset's counts, with every one of its polynomials
 * passing that check over all primes.
 */
#include "engine/ShapeChecks.hpp"

#include <stdexcept>
#include <string>

namespace deb {

void checkBigpolyShape(const Context& ctx, const deb_bigpoly& p, unsigned num_primes, const char* what) {
    // Checked first so that the loop below only indexes primes the preset actually has.
    if (num_primes > ctx.get_num_p()) {
        throw std::invalid_argument(std::string(what) + " asks for more primes than the preset has");
    }
    if (p.size() < num_primes) {
        throw std::invalid_argument(std::string(what) + " has too few residue polynomials");
    }
    for (unsigned j = 0; j < num_primes; ++j) {
        const deb_poly& poly = p[j];
        // The null test comes before size(), which reads through data.
        if (poly.prime != ctx.get_primes()[j] || !poly.data || poly.size() != ctx.get_degree()) {
            throw std::invalid_argument(std::string(what) + " does not match the preset's primes and degree");
        }
    }
}

void checkSecretKey(const Context& ctx, const deb_sk& sk) {
    if (sk.preset != ctx.get_preset()) {
        throw std::invalid_argument("Secret key belongs to another preset");
    }
    const std::size_t count = std::size_t{ctx.get_rank()} * ctx.get_num_secret();
    // For rank 2, num_secret 1 and degree N this needs 2N coefficients and 2 polynomials.
    if (sk.coeffs.size() != count * ctx.get_degree() || sk.bigpolys.size() != count) {
        throw std::invalid_argument("Secret key has the wrong number of secrets");
    }
    for (const deb_bigpoly& secret : sk.bigpolys) {
        checkBigpolyShape(ctx, secret, ctx.get_num_p(), "Secret key polynomial");
    }
}

} // namespace deb
