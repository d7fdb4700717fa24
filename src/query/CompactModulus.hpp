#pragma once

#include "arith/NTT.hpp"

#include <cstdint>

namespace zok::detail {

// The largest prime below 2^bits that is 1 mod 8192, so that the negacyclic transform of
// degree 4096 exists, for bits from CompactScores::kMinModulusBits to kMaxModulusBits
// (InvalidInputError otherwise).
std::uint64_t compactModulus(unsigned bits);
// Its transform of degree 4096, made once per process and shared.
const NTT& compactTransform(unsigned bits);

} // namespace zok::detail
