#pragma once

#include <cstdint>

namespace zok::detail::keccak {

// Keccak-f[1600] on 25 little-endian lanes, with the kernel of the active
// instruction level (base/SimdLevel.hpp); all kernels give identical results.
void f1600(uint64_t lanes[25]);

// The kernels themselves.
void f1600Portable(uint64_t lanes[25]);
void f1600Avx512(uint64_t lanes[25]);

} // namespace zok::detail::keccak
