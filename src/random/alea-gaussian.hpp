#pragma once

// Rounded Box-Muller values of the Gaussian sampler, one pair per 64-bit stream word w:
// u = (lo + 1) 2^-32 with lo = w mod 2^32, rho = sqrt(-2 ln u) sigma,
// theta = (hi 2^-32) 2 pi with hi = w >> 32, and the pair
// (round(rho cos theta), round(rho sin theta)), rounded half away from zero.

#include <cstddef>
#include <cstdint>

namespace zok::detail::alea_gaussian {

// The pair through the C library's log, sqrt, cos and sin: the values the sampler is
// defined by.
template <class T>
void exactPair(uint64_t word, double sigma, T* out);

// The pairs of count words into out[0 .. 2 count), equal to exactPair for every word. A
// polynomial evaluation stands in for the library calls wherever its error bound
// proves the rounded value; the few values within that bound of a rounding boundary
// are recomputed by exactPair. Returns how many pairs were recomputed.
template <class T>
size_t pairs(const uint64_t* words, size_t count, double sigma, T* out);

} // namespace zok::detail::alea_gaussian
