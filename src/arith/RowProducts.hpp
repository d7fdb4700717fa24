#pragma once

#include "arith/Modular.hpp"

#include <cstdint>

// Scalar-times-rows products of the matrix mode, for `count` items of
// dimension dim against a dim x columns matrix:
//   out[i * columns + k] = sum_{w < dim} x[i * dim + w] rows[w * columns + k] mod q
// with x and rows below q < 2^58, dim at most 4096 and columns a multiple of
// kRowStrip. The kernels work strip by strip (kRowStrip columns, whose rows
// stay in cache while every item meets them) and keep the sums of several
// items in registers, so each row vector loaded serves them all. Each sum is
// exact (below 2^128) before its one reduction, so every kernel gives the same
// residues:
// - portable: 128-bit sums of the 64-bit products;
// - AVX2: 29-bit limbs, whose four partial products (below 2^58) add into
//   64-bit columns of weights 2^0, 2^29, 2^58 and 2^87, carried every 32 rows;
// - IFMA: x split at bit 46 and the row at bit 52, so that six 52-bit
//   multiply-adds give the product in columns of weights 2^0, 2^46, 2^52 and
//   2^98, none gaining 2^52 per product (no carries up to 4096 rows). When all
//   items lie within 2^45 of 0 mod q (typical rounded data does), each is taken as
//   s + 2^45 for its signed value s, below 2^46: three multiply-adds into the
//   columns 2^0 and 2^52, and 2^45 times the column sums of the rows taken off
//   after the reduction, which joins the columns into 128 bits and divides by
//   q in vectors as the scalar Barrett reduction does.
// The plain name picks the best kernel for the active instruction level.
namespace zok::detail::rows {

constexpr uint64_t kRowStrip = 64;

void dotRows(const uint64_t* x, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns, uint64_t* out,
             const BarrettConstants& q);

void dotRowsPortable(const uint64_t* x, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns,
                     uint64_t* out, const BarrettConstants& q);
// AVX2.
void dotRowsAvx2(const uint64_t* x, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns, uint64_t* out,
                 const BarrettConstants& q);
// AVX-512 F and DQ with IFMA.
void dotRowsIfma(const uint64_t* x, uint64_t count, uint64_t dim, const uint64_t* rows, uint64_t columns, uint64_t* out,
                 const BarrettConstants& q);

} // namespace zok::detail::rows
