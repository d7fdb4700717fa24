#pragma once

#include "FuzzTarget.hpp"

#include <zok/hem/PTMatrix.hpp>

namespace zok::fuzz {

// Element type of the matrix-layer targets, and the element count of the raw-array target.
using HemElement = unsigned long;
inline constexpr unsigned long kHemArraySize = 16;

// Small plaintext matrices with distinct shapes and levels, filled with a counter.
std::vector<hem::PTMatrix<HemElement>> seedMatrices();

} // namespace zok::fuzz
