#pragma once

#include <zok/hem/CTMatrix.hpp>
#include <zok/hem/Converters.hpp>
#include <zok/hem/RawArray.hpp>

#include <cstdint>
#include <vector>

namespace hem::detail {

// The ring ciphertexts' common device kind and index, and their common level; the
// std::invalid_argument messages of the ring entry points.
Device ringDevice(const RingCiphertexts& ctxts);
int ringLevel(const RingCiphertexts& ctxts);
// mat.device() matches the ciphertexts' device, or "Device mismatch.".
template <typename T>
void requireMatrixOn(const CTMatrix<T>& mat, Device device);

// Matrix entries 0 .. polys - 1 hold arrays 0 .. mat.level() of at least `elements`
// elements each (std::invalid_argument otherwise), so that no converter runs past them.
template <typename T>
void requireArrays(const CTMatrix<T>& mat, unsigned long polys, unsigned long elements);

// Ring host forms: C ciphertexts, K rows, M = C / K column blocks of degree N.
struct RingShape {
    unsigned long count;
    unsigned long rows;
    unsigned long blocks;
    unsigned long degree;
};
// std::runtime_error "The number of rows must be a multiple of K" unless K divides C;
// std::invalid_argument for K = 0 or ciphertexts of different degrees.
RingShape ringShape(const RingCiphertexts& ctxts, unsigned long K);

// Module host forms: every ciphertext of the list shares the first one's context.
void requireOneModuleContext(const ModuleCiphertexts& ctxts);

// Addresses of polynomials first .. first + count - 1 at prime `prime` of every ciphertext
// in a 64-byte aligned host table: entry p C + c is polynomial first + p of ciphertext c.
template <typename Pointer, typename Ciphertexts>
RawArray<Pointer> addressTable(Ciphertexts& ctxts, int first, int count, unsigned long prime) {
    const unsigned long C = ctxts.size();
    RawArray<Pointer> table(Device{DeviceType::CPU, 0}, C * static_cast<unsigned long>(count), 64);
    for (int p = 0; p < count; ++p)
        for (unsigned long c = 0; c < C; ++c)
            table[p * C + c] = ctxts[c].getPolyData(first + p, static_cast<int>(prime));
    return table;
}

} // namespace hem::detail
