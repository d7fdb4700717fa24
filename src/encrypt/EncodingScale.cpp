/*
 * Settles an encoding's scale and its recorded exponent, and refuses inputs that cannot be scaled
 * to 128-bit integers.
 */
#include "encrypt/EncodingScale.hpp"

#include <zok/Error.hpp>

#include <cmath>

namespace zok::detail {

EncodingScale resolveEncodingScale(const ContextImpl& context, std::optional<float> scale) {
    if (!scale) {
        const double factor = context.getParam()->getScaleFactor();
        // The default 2^s is rounded through float, matching a caller's float scale, and its
        // exponent is truncated from s.
        return {static_cast<double>(static_cast<float>(std::exp2(factor))), static_cast<uint64_t>(factor)};
    }
    if (!std::isfinite(*scale) || *scale < 1.0f)
        throw InvalidInputError("Encoding scale must be a finite value of at least 1, got ", *scale);
    // The exponent is truncated, so a scale of 1000 records 9.
    return {static_cast<double>(*scale), static_cast<uint64_t>(std::log2f(*scale))};
}

void requireEncodable(const float* values, uint64_t n, double scale) {
    // Scaled magnitudes stay below 2^126 so that rounding to a 128-bit integer is exact and defined.
    const double limit = std::ldexp(1.0, 126) / scale;
    for (uint64_t i = 0; i < n; ++i) {
        // Written as a negated comparison so that NaN values are refused too.
        if (!(std::fabs(static_cast<double>(values[i])) < limit))
            throw InvalidInputError("Value ", values[i], " at index ", i, " cannot be encoded at scale ", scale);
    }
}

} // namespace zok::detail
