#include "random/keccak.hpp"

#include "random/KeccakRounds.hpp"

#include <atomic>
#include <bit>

namespace zok::detail::keccak {

namespace {

struct PortableOps {
    using Lane = uint64_t;
    static Lane load(const uint64_t* p) { return *p; }
    static void store(uint64_t* p, Lane v) { *p = v; }
    static Lane fromWord(uint64_t w) { return w; }
    static Lane xor2(Lane a, Lane b) { return a ^ b; }
    static Lane xor5(Lane a, Lane b, Lane c, Lane d, Lane e) { return a ^ b ^ c ^ d ^ e; }
    template <int n>
    static Lane rol(Lane a) { return std::rotl(a, n); }
    static Lane chi(Lane a, Lane b, Lane c) { return a ^ (~b & c); }
};

using Permutation = void (*)(uint64_t*);

bool cpuHasAvx512() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
}

Permutation kernelFunction(Kernel kernel) {
    return kernel == Kernel::Avx512 ? f1600Avx512 : f1600Portable;
}

// Starts as a resolver so that the choice is made on first use, whatever the order of
// static initialisation; constant-initialised, hence valid before any constructor runs.
void resolveAndPermute(uint64_t* lanes);
std::atomic<Permutation> active{resolveAndPermute};

void resolveAndPermute(uint64_t* lanes) {
    const Permutation chosen = kernelFunction(cpuHasAvx512() ? Kernel::Avx512 : Kernel::Portable);
    Permutation expected = resolveAndPermute;
    active.compare_exchange_strong(expected, chosen, std::memory_order_relaxed);
    active.load(std::memory_order_relaxed)(lanes);
}

} // namespace

void f1600Portable(uint64_t lanes[25]) { permute<PortableOps>(lanes); }

void f1600(uint64_t lanes[25]) { active.load(std::memory_order_relaxed)(lanes); }

bool kernelAvailable(Kernel kernel) { return kernel == Kernel::Portable || cpuHasAvx512(); }

Kernel activeKernel() {
    const Permutation current = active.load(std::memory_order_relaxed);
    if (current == resolveAndPermute) return cpuHasAvx512() ? Kernel::Avx512 : Kernel::Portable;
    return current == f1600Avx512 ? Kernel::Avx512 : Kernel::Portable;
}

bool selectKernel(Kernel kernel) {
    if (!kernelAvailable(kernel)) return false;
    active.store(kernelFunction(kernel), std::memory_order_relaxed);
    return true;
}

} // namespace zok::detail::keccak
