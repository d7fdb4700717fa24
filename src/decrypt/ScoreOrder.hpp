#pragma once

#include <cstdint>

namespace zok::detail {

// Scores of one ring ciphertext in item order: out[i] = coeffs[(i mod S) * R + i / S]
// for i < 4096, with R = padRank (a power of two up to 4096) and S = 4096 / R,
// each rounded to float.
void scoresInItemOrder(const double* coeffs, uint64_t padRank, float* out);

// out[i] = coeffs[i] rounded to float, for i < 4096.
void coefficientsInOrder(const double* coeffs, float* out);

} // namespace zok::detail
