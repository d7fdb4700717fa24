#pragma once

#include "engine/Context.hpp"
#include "engine/Types.hpp"

namespace deb {

// Guards the engine's operations against objects they would read or write out
// of bounds. Each throws std::invalid_argument naming `what`.

// p holds at least num_primes polynomials; polynomial j is over prime j of ctx
// and has get_degree() residues.
void checkBigpolyShape(const Context& ctx, const deb_bigpoly& p, unsigned num_primes, const char* what);

// sk belongs to ctx's preset, holds rank * num_secret coefficient blocks and as
// many polynomials over every prime of the preset.
void checkSecretKey(const Context& ctx, const deb_sk& sk);

} // namespace deb
