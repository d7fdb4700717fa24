#pragma once

namespace deb {

// Which implementation the engine's vector kernels run. Both give identical results.
enum class KernelPath { Portable, Avx512 };

// True when the CPU runs the AVX-512 kernels (F and DQ).
bool cpuHasAvx512();
// Avx512 by default on a CPU that has it, else Portable.
KernelPath getKernelPath();
// Selects the kernels (tests and benchmarks); Avx512 on a CPU without it stays Portable.
void setKernelPath(KernelPath path);

} // namespace deb
