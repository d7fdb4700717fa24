#pragma once

#include <cstdint>

// Plaintext coefficients to floats: the centred representative (residues above
// half the modulus read as negative), converted to double, times the inverse
// scale, rounded to float. The 4096 values are written in the item order of
// padRank (see forEachInItemOrder; 4096 keeps the coefficient order).
namespace zok::detail {

// x rounded to the nearest double, ties to even: the value static_cast<double>
// gives, without its library call.
double toDouble(unsigned __int128 x);

// The constants of the CRT over two primes q0, q1.
struct CrtPair {
    CrtPair(uint64_t q0, uint64_t q1);

    uint64_t q0, q1;
    uint64_t q1InverseMod0, q1InverseMod0Shoup; // q1^-1 mod q0
    uint64_t q0InverseMod1, q0InverseMod1Shoup; // q0^-1 mod q1
};

// From v[j] mod q, v[j] < 2q.
void decodeCentred(const uint64_t* v, uint64_t q, double inverseScale, uint64_t padRank, float* out);
// From the value modulo q0 q1 with residues v0[j] mod q0 and v1[j] mod q1 (any 64-bit values).
void decodeCentred(const uint64_t* v0, const uint64_t* v1, const CrtPair& crt, double inverseScale, uint64_t padRank,
                   float* out);

} // namespace zok::detail
