#pragma once

#include "arith/Modular.hpp"

#include <cstdint>

// Coefficient-wise modular kernels over n entries, inputs and outputs in [0, q).
// The plain names pick the best kernel for the active instruction level; all
// kernels give identical results. Outputs may alias inputs.
namespace zok::detail::poly {

// c <- a + b mod q.
void addMod(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, uint64_t q);
// c <- a * b mod q.
void multMod(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, const BarrettConstants& k);
// d <- c + a * b mod q.
void madMod(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* d, uint64_t n,
            const BarrettConstants& k);
// c <- c + a * b mod q.
inline void madMod(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, const BarrettConstants& k) {
    madMod(a, b, c, c, n, k);
}
// d <- c + a * b mod q with b' = floor(b 2^64 / q) entry by entry: madMod's results
// for a multiplier used many times, at the cost of one Shoup product.
void madModShoup(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                 uint64_t n, uint64_t q);
// c <- a * b mod q with b' = floor(b 2^64 / q) entry by entry.
void multModShoup(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, uint64_t* c, uint64_t n, uint64_t q);
// c[i] <- floor(a[i] 2^64 / q) for a[i] < q: the Shoup values of a multiplier used many times.
void shoupValues(const uint64_t* a, uint64_t* c, uint64_t n, const BarrettConstants& k);
// c <- c + a * s mod q with s' = floor(s 2^64 / q), s < q.
void madModScalar(const uint64_t* a, uint64_t s, uint64_t sShoup, uint64_t* c, uint64_t n, uint64_t q);

// c[i] <- the centred representative of a[i] mod f (above f/2 reads as negative),
// reduced mod g; ratio = floor(2^64 / g), 4 < g < 2^62, a[i] < f.
void normalizeMod(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t f, uint64_t g, uint64_t ratio);
// a <- (a - b) s mod q with s' = floor(s 2^64 / q), s < q.
void subMulScalar(uint64_t* a, const uint64_t* b, uint64_t s, uint64_t sShoup, uint64_t n, uint64_t q);

void addModPortable(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, uint64_t q);
void multModPortable(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, const BarrettConstants& k);
void madModPortable(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* d, uint64_t n,
                    const BarrettConstants& k);
void madModScalarPortable(const uint64_t* a, uint64_t s, uint64_t sShoup, uint64_t* c, uint64_t n, uint64_t q);
void madModShoupPortable(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                         uint64_t n, uint64_t q);
void multModShoupPortable(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, uint64_t* c, uint64_t n,
                          uint64_t q);
// Pieces of normalizeMod: c[i] <- (a[i] > half ? a[i] + lift : a[i]) mod g by
// Barrett with ratio, and c[i] <- a[i] > half ? a[i] + add : a[i] (mod 2^64).
void reduceCentredPortable(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t half, uint64_t lift, uint64_t g,
                           uint64_t ratio);
void shiftUpperHalfPortable(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t half, uint64_t add);
void subMulScalarPortable(uint64_t* a, const uint64_t* b, uint64_t s, uint64_t sShoup, uint64_t n, uint64_t q);

// AVX2; n a multiple of 4, q below kShortBarrettBound.
void addModAvx2(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, uint64_t q);
void multModAvx2(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, const ShortBarrett& k);
void madModAvx2(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* d, uint64_t n,
                const ShortBarrett& k);
void madModShoupAvx2(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                     uint64_t n, uint64_t q);
void multModShoupAvx2(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, uint64_t* c, uint64_t n,
                      uint64_t q);

// AVX-512 F/DQ; n a multiple of 8.
void addModAvx512(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, uint64_t q);
void multModAvx512(const uint64_t* a, const uint64_t* b, uint64_t* c, uint64_t n, const BarrettConstants& k);
void madModAvx512(const uint64_t* a, const uint64_t* b, const uint64_t* c, uint64_t* d, uint64_t n,
                  const BarrettConstants& k);
void madModScalarAvx512(const uint64_t* a, uint64_t s, uint64_t sShoup, uint64_t* c, uint64_t n, uint64_t q);
void madModShoupAvx512(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, const uint64_t* c, uint64_t* d,
                       uint64_t n, uint64_t q);
void multModShoupAvx512(const uint64_t* a, const uint64_t* b, const uint64_t* bShoup, uint64_t* c, uint64_t n,
                        uint64_t q);
void reduceCentredAvx512(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t half, uint64_t lift, uint64_t g,
                         uint64_t ratio); // g > 4
void shiftUpperHalfAvx512(const uint64_t* a, uint64_t* c, uint64_t n, uint64_t half, uint64_t add);
void subMulScalarAvx512(uint64_t* a, const uint64_t* b, uint64_t s, uint64_t sShoup, uint64_t n, uint64_t q);

} // namespace zok::detail::poly
