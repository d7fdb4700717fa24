#pragma once

#include <array>
#include <cstdint>

namespace zok::detail {

using UniformSeed = std::array<unsigned char, 32>;

// The uniform polynomial of a seeded ciphertext: 4096 residues below q, read as the
// transform form. SHAKE256 of the seed gives 64-bit little-endian words, each masked to
// q's bit length and kept when below q, in order, until 4096 are kept. out holds 4096.
void expandUniform(const UniformSeed& seed, std::uint64_t q, std::uint64_t* out);

} // namespace zok::detail
