#pragma once

#include "query/QueryImpl.hpp"

#include <istream>
#include <ostream>

namespace zok::detail::utils {

inline constexpr std::uint8_t kSeededQueryTag = 2;

// The seeded query record after its tag: marker 2 (u8; a reader that predates the form
// takes it for an unknown data type), the modulus Q of the uniform polynomials (u64), the
// block count (u32), then per block its header as in a block record (level u32, item
// count, rank, degree, dimension, scale bits u64 each, encoding u8), its seed (32 bytes)
// and b mod Q (4096 u64, transform form). Blocks are level-0 ciphertexts; each a is
// expandUniform(seed, Q).
void serializeSeededQueryTo(const Query& q, std::ostream& os);
// InvalidInputError for a marker other than 2, a modulus that is no preset's Q, a block
// that is not at level 0 or a residue of b not below Q.
Query deserializeSeededQueryFrom(std::istream& is);

} // namespace zok::detail::utils
