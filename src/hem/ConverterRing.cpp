// Ring ciphertexts <-> row- and column-major matrices.
#include <zok/hem/Converters.hpp>

#include "hem/ConverterChecks.hpp"
#include "hem/ResidueConversion.hpp"

#include <algorithm>
#include <type_traits>

namespace hem {

namespace {

using detail::addressTable;
using detail::RingShape;

// The prime the signed forms reduce by; the unsigned forms copy and need none.
template <typename T>
unsigned long modulusFor(const RingCiphertexts& ctxts, unsigned long primeIndex) {
    // Only the signed forms receive a real prime. at() throws std::out_of_range for a prime index
    // past the list. This reads element 0's context, so RingPass calls it only for a nonempty
    // list.
    if constexpr (std::is_same_v<T, long>) return Ralvo::getPrimeList(ctxts[0].getContext()).at(primeIndex);
    // For unsigned long the constexpr branch is discarded, and q = 0 is handed unchanged to
    // toElement and toCoefficient.
    return 0;
}

// What one prime's pass of a host form reads: the shape, the prime for signed elements and
// the coefficient addresses of polynomials 1 and 0. No tables for an empty list.
template <typename T, typename Pointer, typename Ciphertexts>
struct RingPass {
    RingShape shape;
    unsigned long q = 0;
    // Keeps a default-constructed device for an empty list; replaced by a host table once there is
    // something to read.
    RawArray<Pointer> poly1{Device{}};
    RawArray<Pointer> poly0{Device{}};

    // ringShape runs before any table is built, so a bad K or mixed degrees throw before any
    // address is taken.
    RingPass(Ciphertexts& ctxts, unsigned long K, unsigned long primeIndex) : shape(detail::ringShape(ctxts, K)) {
        // For an empty list the tables and q stay unset, and every loop bound in shape is 0.
        if (shape.count == 0) return;
        // With a count of 1, table entry c is ciphertext c's polynomial 1 at this prime, so the
        // loops index it directly by ciphertext.
        poly1 = addressTable<Pointer>(ctxts, 1, 1, primeIndex);
        poly0 = addressTable<Pointer>(ctxts, 0, 1, primeIndex);
        q = modulusFor<T>(ctxts, primeIndex);
    }
};

template <typename T>
using ReadPass = RingPass<T, const unsigned long*, const RingCiphertexts>;
template <typename T>
using WritePass = RingPass<T, unsigned long*, RingCiphertexts>;

template <typename T>
using ToMatrixForm = void (*)(const RingCiphertexts&, T*, T*, unsigned long, unsigned long);
template <typename T>
using FromMatrixForm = void (*)(const T*, const T*, unsigned long, RingCiphertexts&, unsigned long);

template <typename T>
void ringToMatrix(const RingCiphertexts& ctxts, CTMatrix<T>& mat, ToMatrixForm<T> cpu, ToMatrixForm<T> gpu) {
    const Device device = detail::ringDevice(ctxts);
    detail::requireMatrixOn(mat, device);
    const int level = detail::ringLevel(ctxts);
    // The levels must match exactly; these two branches only give different messages for the below
    // and above cases.
    if (mat.level() < static_cast<unsigned long>(level))
        throw std::invalid_argument("mat.level() must be greater than or equal to ctxt.level().");
    if (mat.level() > static_cast<unsigned long>(level))
        throw std::invalid_argument("mat.level() is above ctxt.level(): the ciphertexts have no such primes.");
    const unsigned long K = mat.rows();
    // The size check is skipped when K is 0 or does not divide the count, so ringShape in the
    // per-prime form throws its own message instead. ringDevice has already made sure the list is
    // nonempty.
    if (K != 0 && ctxts.size() % K == 0)
        detail::requireArrays(mat, 2, ctxts.size() * Ralvo::getDegree(ctxts[0].getContext()));
    for (unsigned long i = 0; i <= mat.level(); ++i) {
        // Dispatch follows the ciphertexts' device; requireMatrixOn above has already tied the
        // matrix to it.
        if (device.type == DeviceType::GPU)
            gpu(ctxts, mat.data(1, i), mat.data(0, i), mat.rows(), i);
        else
            cpu(ctxts, mat.data(1, i), mat.data(0, i), mat.rows(), i);
    }
}

template <typename T>
void matrixToRing(const CTMatrix<T>& mat, RingCiphertexts& ctxts, FromMatrixForm<T> cpu, FromMatrixForm<T> gpu) {
    // Same device and array checks as ringToMatrix, but here the ciphertexts take the matrix's
    // level instead of having to equal it.
    const Device device = detail::ringDevice(ctxts);
    detail::requireMatrixOn(mat, device);
    const int level = detail::ringLevel(ctxts);
    const unsigned long K = mat.rows();
    if (K != 0 && ctxts.size() % K == 0)
        detail::requireArrays(mat, 2, ctxts.size() * Ralvo::getDegree(ctxts[0].getContext()));
    // The ciphertexts' level is moved to the matrix's level, up or down, before any prime is
    // copied.
    if (static_cast<unsigned long>(level) != mat.level())
        for (auto& ct : ctxts) ct.setLevel(static_cast<int>(mat.level()));
    for (unsigned long i = 0; i <= mat.level(); ++i) {
        if (device.type == DeviceType::GPU)
            gpu(mat.data(1, i), mat.data(0, i), mat.rows(), ctxts, i);
        else
            cpu(mat.data(1, i), mat.data(0, i), mat.rows(), ctxts, i);
    }
}

} // namespace

template <typename T>
void convertRowMajorRLWEsToColumnMajorMatricesCPU(const RingCiphertexts& ctxts, T* poly1, T* poly0, unsigned long K,
                                                  unsigned long primeIndex) {
    // A pass is built again for every prime, so the address tables always point at this prime's
    // coefficients.
    const ReadPass<T> pass(ctxts, K, primeIndex);
    const RingShape& s = pass.shape;
    for (unsigned long m = 0; m < s.blocks; ++m)
        for (unsigned long j = 0; j < s.degree; ++j) {
            // Column-major K × (blocks·N) matrix: column m·N + j starts at (m·N + j)·K. For
            // example, with K = 2 and N = 4, coefficient 2 of ciphertext 3 (m = 1, k = 1) goes to
            // (4 + 2)·2 + 1 = 13.
            const unsigned long offset = (m * s.degree + j) * K;
            for (unsigned long k = 0; k < K; ++k) {
                // Ciphertext m·K + k is row k of block m, so K consecutive ciphertexts fill a
                // column before the next block begins.
                poly1[offset + k] = detail::toElement<T>(pass.poly1[m * K + k][j], pass.q);
                poly0[offset + k] = detail::toElement<T>(pass.poly0[m * K + k][j], pass.q);
            }
        }
}

template <typename T>
void convertRowMajorRLWEsToRowMajorMatricesCPU(const RingCiphertexts& ctxts, T* poly1, T* poly0, unsigned long K,
                                               unsigned long primeIndex) {
    const ReadPass<T> pass(ctxts, K, primeIndex);
    const RingShape& s = pass.shape;
    // One conversion serves both polynomials; it captures pass so q is read for each element.
    const auto convert = [&pass](unsigned long c) { return detail::toElement<T>(c, pass.q); };
    for (unsigned long k = 0; k < K; ++k)
        for (unsigned long m = 0; m < s.blocks; ++m) {
            // Row-major: row k holds blocks·N elements, with block m's N coefficients at m·N
            // within it. For example, with K = 2, 2 blocks and N = 4, ciphertext 3 (m = 1, k = 1)
            // fills positions 8 + 4 = 12 through 15.
            const unsigned long offset = k * s.blocks * s.degree + m * s.degree;
            const unsigned long c = m * K + k;
            std::transform(pass.poly1[c], pass.poly1[c] + s.degree, poly1 + offset, convert);
            std::transform(pass.poly0[c], pass.poly0[c] + s.degree, poly0 + offset, convert);
        }
}

template <typename T>
void convertColumnMajorMatricesToRowMajorRLWEsCPU(const T* poly1, const T* poly0, unsigned long K,
                                                  RingCiphertexts& ctxts, unsigned long primeIndex) {
    // WritePass holds mutable addresses into the ciphertexts at primeIndex, so this form writes in
    // place.
    const WritePass<T> pass(ctxts, K, primeIndex);
    const RingShape& s = pass.shape;
    for (unsigned long m = 0; m < s.blocks; ++m)
        for (unsigned long j = 0; j < s.degree; ++j) {
            // Same offsets as the forward column-major form, read in the opposite direction.
            const unsigned long offset = (m * s.degree + j) * K;
            for (unsigned long k = 0; k < K; ++k) {
                pass.poly1[m * K + k][j] = detail::toCoefficient<T>(poly1[offset + k], pass.q);
                pass.poly0[m * K + k][j] = detail::toCoefficient<T>(poly0[offset + k], pass.q);
            }
        }
}

template <typename T>
void convertRowMajorMatricesToRowMajorRLWEsCPU(const T* poly1, const T* poly0, unsigned long K, RingCiphertexts& ctxts,
                                               unsigned long primeIndex) {
    const WritePass<T> pass(ctxts, K, primeIndex);
    const RingShape& s = pass.shape;
    // This lambda takes the matrix element type T, while the forward one takes the raw unsigned
    // long coefficient.
    const auto convert = [&pass](T e) { return detail::toCoefficient<T>(e, pass.q); };
    for (unsigned long k = 0; k < K; ++k)
        for (unsigned long m = 0; m < s.blocks; ++m) {
            const unsigned long offset = k * s.blocks * s.degree + m * s.degree;
            const unsigned long c = m * K + k;
            // Each block of N matrix elements becomes ciphertext c's whole polynomial at this
            // prime.
            std::transform(poly1 + offset, poly1 + offset + s.degree, pass.poly1[c], convert);
            std::transform(poly0 + offset, poly0 + offset + s.degree, pass.poly0[c], convert);
        }
}

template <typename T>
void convertRowMajorRLWEsToColumnMajorMatrices(const RingCiphertexts& ctxts, CTMatrix<T>& mat) {
    // The CPU and GPU forms are passed as function pointers, and ringToMatrix calls one of them
    // for each prime.
    ringToMatrix<T>(ctxts, mat, convertRowMajorRLWEsToColumnMajorMatricesCPU<T>,
                    convertRowMajorRLWEsToColumnMajorMatricesGPU<T>);
}

template <typename T>
void convertRowMajorRLWEsToRowMajorMatrices(const RingCiphertexts& ctxts, CTMatrix<T>& mat) {
    ringToMatrix<T>(ctxts, mat, convertRowMajorRLWEsToRowMajorMatricesCPU<T>,
                    convertRowMajorRLWEsToRowMajorMatricesGPU<T>);
}

template <typename T>
void convertColumnMajorMatricesToRowMajorRLWEs(const CTMatrix<T>& mat, RingCiphertexts& ctxts) {
    matrixToRing<T>(mat, ctxts, convertColumnMajorMatricesToRowMajorRLWEsCPU<T>,
                    convertColumnMajorMatricesToRowMajorRLWEsGPU<T>);
}

template <typename T>
void convertRowMajorMatricesToRowMajorRLWEs(const CTMatrix<T>& mat, RingCiphertexts& ctxts) {
    matrixToRing<T>(mat, ctxts, convertRowMajorMatricesToRowMajorRLWEsCPU<T>,
                    convertRowMajorMatricesToRowMajorRLWEsGPU<T>);
}

// Instantiates the dispatchers and the CPU forms for long and unsigned long. The CPU forms are
// instantiated in their own right, not only through the dispatchers' pointers.
#define ZOK_HEM_RING_CONVERTERS(T)                                                                                     \
    template void convertRowMajorRLWEsToColumnMajorMatrices<T>(const RingCiphertexts&, CTMatrix<T>&);                  \
    template void convertRowMajorRLWEsToRowMajorMatrices<T>(const RingCiphertexts&, CTMatrix<T>&);                     \
    template void convertColumnMajorMatricesToRowMajorRLWEs<T>(const CTMatrix<T>&, RingCiphertexts&);                  \
    template void convertRowMajorMatricesToRowMajorRLWEs<T>(const CTMatrix<T>&, RingCiphertexts&);                     \
    template void convertRowMajorRLWEsToColumnMajorMatricesCPU<T>(const RingCiphertexts&, T*, T*, unsigned long,       \
                                                                  unsigned long);                                      \
    template void convertRowMajorRLWEsToRowMajorMatricesCPU<T>(const RingCiphertexts&, T*, T*, unsigned long,          \
                                                               unsigned long);                                         \
    template void convertColumnMajorMatricesToRowMajorRLWEsCPU<T>(const T*, const T*, unsigned long, RingCiphertexts&, \
                                                                  unsigned long);                                      \
    template void convertRowMajorMatricesToRowMajorRLWEsCPU<T>(const T*, const T*, unsigned long, RingCiphertexts&,    \
                                                               unsigned long);
ZOK_HEM_RING_CONVERTERS(long)
ZOK_HEM_RING_CONVERTERS(unsigned long)
#undef ZOK_HEM_RING_CONVERTERS

} // namespace hem
