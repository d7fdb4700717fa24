#pragma once

#include <cstdint>

// Run-time choice of the vector kernels (context arithmetic and NTT, engine NTT,
// Keccak, residue encoding). Every level gives the same results; tests and
// benchmarks lower the level to exercise each path. There is one switch per
// copy of these objects: libZOK.so, libZOKEval.so and libRalvo.so each hold
// their own, so select() in one does not reach the others.
namespace zok::detail::simd {

enum class Level : uint8_t {
    Portable = 0,   // plain C++
    Avx512 = 1,     // AVX-512 F, DQ, VL and BW
    Avx512Ifma = 2, // the above plus 52-bit multiply-add (primes below 2^51)
};

// The best level this CPU runs.
Level supported();
// The level in use; starts at supported().
Level active();
// Selects min(level, supported()) for the whole process.
void select(Level level);

} // namespace zok::detail::simd
