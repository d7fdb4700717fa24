#pragma once

#include "arith/Modular.hpp"

#include <cstdint>

namespace zok::detail {

// out[i] = round(values[i] * scale) mod q for i < n, rounding half away from
// zero: V = trunc(x * scale + (x > 0 ? 0.5 : -0.5)), then |V| mod q, or
// q - (|V| mod q) for negative V (0 for multiples of q). The values must have
// passed requireEncodable with the same scale. Picks the AVX-512 kernel when
// the active instruction level allows; both kernels give identical results.
void roundToResidues(const float* values, uint64_t n, double scale, const BarrettConstants& q, uint64_t* out);

void roundToResiduesPortable(const float* values, uint64_t n, double scale, const BarrettConstants& q, uint64_t* out);
// AVX-512 F/DQ; any n (a tail of fewer than 8 values goes through the portable kernel).
void roundToResiduesAvx512(const float* values, uint64_t n, double scale, const BarrettConstants& q, uint64_t* out);

} // namespace zok::detail
