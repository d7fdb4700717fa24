// Module ciphertexts <-> row- and column-major matrices.
#include <zok/hem/Converters.hpp>

#include "hem/ConverterChecks.hpp"

#include <algorithm>

namespace hem {

namespace {

using HostForm = void (*)(const ModuleCiphertexts&, CTMatrix<unsigned long>&, unsigned long);
using HostFormBack = void (*)(const CTMatrix<unsigned long>&, ModuleCiphertexts&, unsigned long);

// Polynomial count, degree and element count of the list, after checking that the matrix
// holds them at `primeIndex`.
struct ModuleShape {
    // Number of module ciphertexts; this is C in the offset helpers.
    unsigned long count;
    // Read from element 0 only. Each polynomial index becomes its own matrix entry p.
    int polys;
    unsigned long degree;
};

// Precondition: ctxts is nonempty, since element 0 is read; every caller returns early on an empty
// list.
ModuleShape moduleShape(const ModuleCiphertexts& ctxts, const CTMatrix<unsigned long>& mat, unsigned long primeIndex) {
    detail::requireOneModuleContext(ctxts);
    const ModuleShape s{ctxts.size(), ctxts[0].getNumPoly(), Ralvo::getDegree(ctxts[0].getContext())};
    // Each of the polys entries must hold count × degree elements at every prime up to
    // mat.level(). For example, 3 ciphertexts of degree 256 need 768 elements per array.
    detail::requireArrays(mat, static_cast<unsigned long>(s.polys), s.count * s.degree);
    // A primeIndex equal to mat.level() is allowed, because arrays 0 through level exist.
    if (primeIndex > mat.level()) throw std::invalid_argument("Prime index above mat.level()");
    return s;
}

// Offset of coefficient j of ciphertext c among C ciphertexts of degree N.
unsigned long rowMajor(unsigned long c, unsigned long j, unsigned long, unsigned long N) { return c * N + j; }
// Column-major interleaves the ciphertexts: with C = 4, coefficient j = 2 of ciphertext c = 1 sits
// at 2·4 + 1 = 9. Row-major keeps each ciphertext's N coefficients together, starting at c·N.
unsigned long columnMajor(unsigned long c, unsigned long j, unsigned long C, unsigned long) { return j * C + c; }

template <typename Offset>
void moduleToMatrix(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat, unsigned long primeIndex,
                    Offset offset) {
    if (ctxts.empty()) return;
    const ModuleShape s = moduleShape(ctxts, mat, primeIndex);
    // One table of polys × count source addresses for this prime, built once so the inner loop
    // indexes table[p·count + c] instead of calling getPolyData for every coefficient.
    const auto table = detail::addressTable<const unsigned long*>(ctxts, 0, s.polys, primeIndex);
    for (int p = 0; p < s.polys; ++p) {
        // Each polynomial index p writes into its own matrix entry at the same prime.
        unsigned long* out = mat.data(static_cast<unsigned long>(p), primeIndex);
        for (unsigned long c = 0; c < s.count; ++c)
            for (unsigned long j = 0; j < s.degree; ++j)
                out[offset(c, j, s.count, s.degree)] = table[p * s.count + c][j];
    }
}

template <typename Each>
void eachPrime(const CTMatrix<unsigned long>& mat, Each each) {
    // Calls each once for every prime from 0 through mat.level(), passing whether the matrix, not
    // the ciphertexts, is on the GPU.
    for (unsigned long i = 0; i <= mat.level(); ++i) each(mat.device().type == DeviceType::GPU, i);
}

} // namespace

void convertRowMajorMLWEsToColumnMajorMatricesCPU(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat,
                                                  unsigned long primeIndex) {
    // Reuses the element-by-element scatter with the column-major offset. The row-major form below
    // copies whole rows instead.
    moduleToMatrix(ctxts, mat, primeIndex, columnMajor);
}

void convertRowMajorMLWEsToRowMajorMatricesCPU(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat,
                                               unsigned long primeIndex) {
    if (ctxts.empty()) return;
    const ModuleShape s = moduleShape(ctxts, mat, primeIndex);
    const auto table = detail::addressTable<const unsigned long*>(ctxts, 0, s.polys, primeIndex);
    // Row-major rows are contiguous, so each ciphertext's polynomial goes over in one copy_n of
    // degree elements, starting at c·degree in entry p.
    for (int p = 0; p < s.polys; ++p)
        for (unsigned long c = 0; c < s.count; ++c)
            std::copy_n(table[p * s.count + c], s.degree,
                        mat.data(static_cast<unsigned long>(p), primeIndex) + rowMajor(c, 0, s.count, s.degree));
}

void convertColumnMajorMatricesToRowMajorMLWEsCPU(const CTMatrix<unsigned long>& mat, ModuleCiphertexts& ctxts,
                                                  unsigned long primeIndex) {
    if (ctxts.empty()) return;
    const ModuleShape s = moduleShape(ctxts, mat, primeIndex);
    // Mutable addresses, because this direction writes into the ciphertexts' own polynomial
    // storage at primeIndex.
    const auto table = detail::addressTable<unsigned long*>(ctxts, 0, s.polys, primeIndex);
    for (int p = 0; p < s.polys; ++p) {
        // Gathers entry p at this prime back through the same column-major offsets the forward
        // form scattered with.
        const unsigned long* in = mat.data(static_cast<unsigned long>(p), primeIndex);
        for (unsigned long c = 0; c < s.count; ++c)
            for (unsigned long j = 0; j < s.degree; ++j)
                table[p * s.count + c][j] = in[columnMajor(c, j, s.count, s.degree)];
    }
}

void convertRowMajorMLWEsToColumnMajorMatrices(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat) {
    eachPrime(mat, [&](bool gpu, unsigned long i) {
        // The module dispatchers choose CPU or GPU from the matrix's device, while the ring ones
        // choose from the ciphertexts' device.
        gpu ? convertRowMajorMLWEsToColumnMajorMatricesGPU(ctxts, mat, i)
            : convertRowMajorMLWEsToColumnMajorMatricesCPU(ctxts, mat, i);
    });
}

void convertRowMajorMLWEsToRowMajorMatrices(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat) {
    eachPrime(mat, [&](bool gpu, unsigned long i) {
        gpu ? convertRowMajorMLWEsToRowMajorMatricesGPU(ctxts, mat, i)
            : convertRowMajorMLWEsToRowMajorMatricesCPU(ctxts, mat, i);
    });
}

void convertColumnMajorMatricesToRowMajorMLWEs(const CTMatrix<unsigned long>& mat, ModuleCiphertexts& ctxts) {
    eachPrime(mat, [&](bool gpu, unsigned long i) {
        // The checks in moduleShape do not depend on the prime, and primeIndex never exceeds
        // mat.level() here, so any check failure surfaces on prime 0 before anything is written.
        gpu ? convertColumnMajorMatricesToRowMajorMLWEsGPU(mat, ctxts, i)
            : convertColumnMajorMatricesToRowMajorMLWEsCPU(mat, ctxts, i);
    });
}

} // namespace hem
