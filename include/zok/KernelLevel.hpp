#pragma once

#include <zok/Export.hpp>

namespace zok {

// The vector kernels this process computes with, chosen at run time from the CPU's features:
// "avx512-ifma", "avx512", "avx2" or "portable". Every level gives the same results.
ZOK_API const char* kernelLevel();

} // namespace zok
