#pragma once

#include "query/QueryImpl.hpp"

#include <cstdint>
#include <istream>
#include <ostream>

namespace zok::detail::utils {

inline constexpr std::uint8_t kMatrixModeTag = 1;

// Matrix-mode query record: tag 1, innerItemCount (u32), queryCount (u32), then
// the plaintext-matrix list of the matrix. A query is written only when it holds
// no blocks (NotSupportedError) and is well formed (requireMatrixModeQuery);
// nothing is written otherwise.
void serializeMatrixModeQueryTo(const Query& q, std::ostream& os);
// Reads the record after its tag. Input that ends early throws InvalidInputError
// or the archive's short-read error; a read query must be well formed.
Query deserializeMatrixModeQueryFrom(std::istream& is);

// A well-formed matrix-mode query: a ciphertext matrix (requireCipherMatrix) and
// 1 <= innerItemCount <= min(queryCount, columns); InvalidInputError otherwise.
void requireMatrixModeQuery(const Query& q);

} // namespace zok::detail::utils
