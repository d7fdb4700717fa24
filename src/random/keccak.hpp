#pragma once

#include <cstdint>

namespace zok::detail::keccak {

// Implementations of the permutation; all give identical results.
enum class Kernel { Portable, Avx512 };

// Keccak-f[1600] on 25 little-endian lanes, with the kernel chosen for this CPU.
void f1600(uint64_t lanes[25]);

bool kernelAvailable(Kernel kernel);
Kernel activeKernel();
// Switches every later permutation to kernel (tests, benchmarks); false, and no
// change, when this CPU cannot run it.
bool selectKernel(Kernel kernel);

// The kernels themselves.
void f1600Portable(uint64_t lanes[25]);
void f1600Avx512(uint64_t lanes[25]);

} // namespace zok::detail::keccak
