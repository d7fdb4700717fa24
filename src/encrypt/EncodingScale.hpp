#pragma once

#include "core/ContextImpl.hpp"

#include <cstdint>
#include <optional>

namespace zok::detail {

// The scale of one encoding or encryption call.
struct EncodingScale {
    double value;  // multiplies every input value
    uint64_t bits; // recorded exponent: trunc(log2(value))
};

// The caller's scale, or 2^s with s the context's scale factor. A scale that
// is not finite or below 1 (whose exponent would be negative) is refused with
// InvalidInputError.
EncodingScale resolveEncodingScale(const ContextImpl& context, std::optional<float> scale);

// Refuses (InvalidInputError) values that are not finite or whose product with
// the scale leaves the range of exact 128-bit rounding.
void requireEncodable(const float* values, uint64_t n, double scale);

} // namespace zok::detail
