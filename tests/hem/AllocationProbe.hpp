#pragma once

#include <cstddef>

namespace hemtest {

// The executable that links AllocationProbe.cpp routes every heap request through
// a replacement operator new that remembers the largest one.
std::size_t largestAllocation();
void resetLargestAllocation();

} // namespace hemtest
