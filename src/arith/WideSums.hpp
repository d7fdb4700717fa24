#pragma once

#include "arith/Modular.hpp"

#include <cstdint>

// Exact sums of many products of residues, held per entry in 64-bit columns
// of weights 1, 2^52 and 2^104 (the value is c[0] + c[1] 2^52 + c[2] 2^104),
// which the IFMA instructions fill with 52-bit halves of products. A call adds
// the products of up to kMaxTerms factor pairs per entry in one pass over the
// columns. The plain names pick the best kernel for the active instruction
// level; every kernel leaves the same value (not necessarily the same
// columns). n is a multiple of 8.
namespace zok::detail::wide {

constexpr uint64_t kColumnBits = 52;
constexpr uint64_t kMaxTerms = 8;
// Products the columns of madPair58 take before carry() must run (each adds below 3 * 2^52 to a column).
constexpr uint64_t kProductsBeforeCarry = 1024;

// Two sums sharing their left factors: per entry i, x += sum_{j < m} d[j][i] kx[j][i]
// and y += sum_j d[j][i] ky[j][i]; factors below 2^58, three columns each.
void madPair58(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
               uint64_t* const* x, uint64_t* const* y, uint64_t n);
// The same for factors below 2^52 in the low two columns, which hold 4096
// products without a carry.
void madPair52(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
               uint64_t* const* x, uint64_t* const* y, uint64_t n);
// Per segment f < n / len: out[f] = sum_{u < len} a[f len + u] b[f len + u] mod m,
// for factors below 2^58 and len a power of two up to 4096 dividing n.
void segmentDots(const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t len, const BarrettConstants& m,
                 uint64_t* out);
// Moves the bits above 52 of c[0] into c[1] and of c[1] into c[2], keeping the value.
void carry(uint64_t* const* c, uint64_t n);
// Per entry i: out[i] = the sum over `sets` sets of columns of (c[0][i] + c[1][i] 2^52
// + c[2][i] 2^104), mod m; set s has `columns` (2 or 3) columns at c[s columns ..],
// in any carry state (each below 2^64 - 2^12), at most 2^11 sets, and the total is
// below 2^128. The columns are left zero for the next sums.
void reduceAndClear(uint64_t* const* c, uint64_t columns, uint64_t sets, uint64_t n, const BarrettConstants& m,
                    uint64_t* out);

void madPair58Portable(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                       uint64_t* const* x, uint64_t* const* y, uint64_t n);
void madPair52Portable(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                       uint64_t* const* x, uint64_t* const* y, uint64_t n);
void reduceAndClearPortable(uint64_t* const* c, uint64_t columns, uint64_t sets, uint64_t n,
                            const BarrettConstants& m, uint64_t* out);
// AVX-512 F and DQ.
void reduceAndClearAvx512(uint64_t* const* c, uint64_t columns, uint64_t sets, uint64_t n,
                          const BarrettConstants& m, uint64_t* out);
void segmentDotsPortable(const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t len, const BarrettConstants& m,
                         uint64_t* out);
// AVX-512 F with IFMA; segments of 8 and more.
void segmentDotsIfma(const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t len, const BarrettConstants& m,
                     uint64_t* out);
// AVX2; moduli below 2^61.
void reduceAndClearAvx2(uint64_t* const* c, uint64_t columns, uint64_t sets, uint64_t n, const BarrettConstants& m,
                        uint64_t* out);
// AVX2; segments of 4 and more.
void segmentDotsAvx2(const uint64_t* a, const uint64_t* b, uint64_t n, uint64_t len, const BarrettConstants& m,
                     uint64_t* out);
// AVX2, from 32-bit limb products.
void madPair58Avx2(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n);
void madPair52Avx2(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n);
// AVX-512 F with IFMA.
void madPair58Ifma(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n);
void madPair52Ifma(const uint64_t* const* d, const uint64_t* const* kx, const uint64_t* const* ky, uint64_t m,
                   uint64_t* const* x, uint64_t* const* y, uint64_t n);

} // namespace zok::detail::wide
