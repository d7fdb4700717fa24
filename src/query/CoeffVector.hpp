#pragma once

#include "arith/AlignedArray.hpp"

#include <vector>

namespace zok::detail {

// Coefficient vectors of any length; fixed-size polynomials are core's Poly.
using CoeffVector = std::vector<unsigned long, AlignedAllocator<unsigned long, 256>>;
using WideCoeffVector = std::vector<unsigned __int128, AlignedAllocator<unsigned __int128, 256>>;

} // namespace zok::detail
