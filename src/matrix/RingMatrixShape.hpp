#pragma once

#include <zok/hem/CTMatrix.hpp>

#include <cstdint>
#include <vector>

namespace zok::detail {

// A ciphertext matrix whose rows convert into whole ring ciphertexts of degree
// 4096, one per row.
struct RingMatrixShape {
    uint64_t rows;
    uint64_t level;     // 0: Q only, 1: Q and P
    uint64_t scaleBits; // the values carry 2^scaleBits
};

// Checks, before anything is converted: a ciphertext matrix (requireCipherMatrix,
// std::invalid_argument), then DecryptionError unless it has 4096 columns, one
// decomposition, level 0 or 1, at least one row, a scale below 2^1024, and arrays
// holding rows x 4096 elements for primes 0 .. level.
RingMatrixShape checkRingMatrix(const hem::CTMatrix<unsigned long>& matrix);

// The shape of the first result matrix, after checking every matrix as above and
// that all have its row count; DecryptionError for an empty list.
RingMatrixShape checkResultMatrices(const std::vector<hem::CTMatrix<unsigned long>>& matrices);

} // namespace zok::detail
