#pragma once

#include <cstdint>

// Transposes of 8 x 8 blocks of 64-bit words, for gathers that turn rows into
// columns while reading and writing whole cache lines:
//   out[r * outStride + c + b * outStep] = in[c * inStride + r + b * inStep]
// for r, c < 8 and each block b < count. The plain name picks the best kernel
// for the active instruction level; all kernels copy the same words.
namespace zok::detail::transpose {

void blocks8(const uint64_t* in, uint64_t inStride, uint64_t inStep, uint64_t* out, uint64_t outStride,
             uint64_t outStep, uint64_t count);

void blocks8Portable(const uint64_t* in, uint64_t inStride, uint64_t inStep, uint64_t* out, uint64_t outStride,
                     uint64_t outStep, uint64_t count);
void blocks8Avx2(const uint64_t* in, uint64_t inStride, uint64_t inStep, uint64_t* out, uint64_t outStride,
                 uint64_t outStep, uint64_t count);
// AVX-512 F.
void blocks8Avx512(const uint64_t* in, uint64_t inStride, uint64_t inStep, uint64_t* out, uint64_t outStride,
                   uint64_t outStep, uint64_t count);

} // namespace zok::detail::transpose
