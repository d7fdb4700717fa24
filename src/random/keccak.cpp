/*
 * Holds the portable Keccak-f[1600] kernel and chooses a kernel on every call. PortableOps
 * expresses lane operations as plain 64-bit arithmetic for the shared permute template.
 */
#include "random/keccak.hpp"

#include "random/KeccakRounds.hpp"

#include "base/SimdLevel.hpp"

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
    static Lane rol(Lane a) {
        return std::rotl(a, n);
    }
    static Lane chi(Lane a, Lane b, Lane c) { return a ^ (~b & c); }
};

} // namespace

void f1600Portable(uint64_t lanes[25]) { permute<PortableOps>(lanes); }

void f1600(uint64_t lanes[25]) {
    // On targets without x86 kernels the AVX-512 branch is compiled out. Otherwise the active
    // level is checked again on each permutation.
    if constexpr (simd::kX86Kernels) {
        if (simd::active() >= simd::Level::Avx512) return f1600Avx512(lanes);
    }
    f1600Portable(lanes);
}

} // namespace zok::detail::keccak
