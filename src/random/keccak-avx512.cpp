// Keccak-f[1600] with one lane per 128-bit register: AVX-512 supplies 32 of them, so the
// whole state stays in registers, and its rotate (vprolq) and three-input logic
// (vpternlogq) make theta's parity and chi one instruction per lane each.
#include "random/keccak.hpp"

#include "random/KeccakRounds.hpp"

#include <immintrin.h>

namespace zok::detail::keccak {

namespace {

struct Avx512Ops {
    using Lane = __m128i;
    static Lane load(const uint64_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint64_t* p, Lane v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
    static Lane fromWord(uint64_t w) { return _mm_cvtsi64_si128(static_cast<long long>(w)); }
    static Lane xor2(Lane a, Lane b) { return _mm_xor_si128(a, b); }
    static Lane xor5(Lane a, Lane b, Lane c, Lane d, Lane e) {
        return _mm_ternarylogic_epi64(_mm_ternarylogic_epi64(a, b, c, 0x96), d, e, 0x96);
    }
    template <int n>
    static Lane rol(Lane a) {
        return _mm_rol_epi64(a, n);
    }
    // 0xD2: a ^ (~b & c).
    static Lane chi(Lane a, Lane b, Lane c) { return _mm_ternarylogic_epi64(a, b, c, 0xD2); }
};

} // namespace

void f1600Avx512(uint64_t lanes[25]) { permute<Avx512Ops>(lanes); }

} // namespace zok::detail::keccak
