/*
 * Holds the chosen kernel implementation in one process-wide atomic, initialised on first use from
 * the CPU check; setKernelPath falls back to Portable whenever the CPU lacks AVX-512F and DQ.
 */
#include "engine/KernelPath.hpp"

#include <atomic>

namespace deb {

namespace {

std::atomic<KernelPath>& selectedPath() {
    static std::atomic<KernelPath> path{cpuHasAvx512() ? KernelPath::Avx512 : KernelPath::Portable};
    return path;
}

} // namespace

bool cpuHasAvx512() { return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"); }

KernelPath getKernelPath() { return selectedPath().load(std::memory_order_relaxed); }

void setKernelPath(KernelPath path) {
    selectedPath().store(cpuHasAvx512() ? path : KernelPath::Portable, std::memory_order_relaxed);
}

} // namespace deb
