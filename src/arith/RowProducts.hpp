#pragma once

#include "arith/Modular.hpp"

#include <cstdint>

// Scalar-times-rows products of the matrix mode:
//   out[k] = sum_{w < dim} x[w] rows[w * stride + k] mod q   for k < kRowStrip,
// x and rows below q < 2^58, dim at most 4096. The sums are exact before the
// one reduction, so every kernel gives the same residues. The plain name picks
// the best kernel for the active instruction level.
namespace zok::detail::rows {

constexpr uint64_t kRowStrip = 64;

void dotRows(const uint64_t* x, uint64_t dim, const uint64_t* rows, uint64_t stride, uint64_t* out,
             const BarrettConstants& q);

void dotRowsPortable(const uint64_t* x, uint64_t dim, const uint64_t* rows, uint64_t stride, uint64_t* out,
                     const BarrettConstants& q);
// AVX-512 F with IFMA.
void dotRowsIfma(const uint64_t* x, uint64_t dim, const uint64_t* rows, uint64_t stride, uint64_t* out,
                 const BarrettConstants& q);

} // namespace zok::detail::rows
