#pragma once

#include "FuzzTarget.hpp"

#include <zok/hem/CTMatrix.hpp>
#include <zok/hem/PTMatrix.hpp>

namespace zok::fuzz {

// Element type of the matrix-layer targets, and the element count of the raw-array target.
using HemElement = unsigned long;
inline constexpr unsigned long kHemArraySize = 16;

// Small plaintext matrices with distinct shapes and levels, filled with a counter.
std::vector<hem::PTMatrix<HemElement>> seedMatrices();

// Ciphertext matrices as queries and results carry them: each holds two copies of one
// of seedMatrices(), so both polynomials agree on every parameter.
std::vector<hem::CTMatrix<HemElement>> seedCipherMatrices();

} // namespace zok::fuzz
