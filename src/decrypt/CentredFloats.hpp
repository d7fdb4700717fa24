#pragma once

#include <cstdint>

// The centred representatives of residues v[j] < 2q (above q/2 after reduction
// reads as negative), converted to double, times the inverse scale, rounded to
// float, in coefficient order. Every kernel gives the portable one's floats.
namespace zok::detail {

// The best kernel for the active instruction level; n a multiple of 8.
void centredFloats(const uint64_t* v, uint64_t q, double inverseScale, float* out, uint64_t n);

void centredFloatsPortable(const uint64_t* v, uint64_t q, double inverseScale, float* out, uint64_t n);
void centredFloatsAvx2(const uint64_t* v, uint64_t q, double inverseScale, float* out, uint64_t n);
void centredFloatsAvx512(const uint64_t* v, uint64_t q, double inverseScale, float* out, uint64_t n);

} // namespace zok::detail
