#pragma once

#include <zok/Export.hpp>
#include <zok/hem/CTMatrix.hpp>

#include <Ralvo/Ciphertext.hpp>
#include <Ralvo/Context.hpp>
#include <Ralvo/KeyGenerator.hpp>

#include <memory>
#include <vector>

// Converters between ring ciphertexts, module ciphertexts and ciphertext matrices.
//
// Ring layout: C ring ciphertexts of degree N and a matrix of K rows (C a multiple of K,
// M = C / K) form K rows of M * N columns; coefficient j of ciphertext m K + k is entry
// (k, m N + j), at offset k M N + m N + j row-major and (m N + j) K + k column-major.
// Matrix entry 1 holds polynomial 1, entry 0 polynomial 0; array i prime i. The `long`
// forms store residues as signed values and take them back modulo the prime.
//
// Module layout: C module ciphertexts of P polynomials of degree N; polynomial p goes to
// matrix entry p, coefficient j of ciphertext c at c N + j row-major, j C + c column-major.
//
// Each entry point checks its inputs and works one prime at a time through its host (CPU)
// form; the GPU forms throw std::runtime_error in this build.
// @throws std::invalid_argument from every CPU form for inputs that do not fit together
//         (no ciphertexts, ciphertexts of different devices, levels, degrees or contexts,
//         a matrix of another device, too few entries or too small arrays, a level above
//         the ciphertexts'), and std::runtime_error for a row count that is not a
//         multiple of the module rank.
namespace hem {

using RingCiphertexts = std::vector<Ralvo::CiphertextBase<Ralvo::RLWE>>;
using ModuleCiphertexts = std::vector<Ralvo::CiphertextBase<Ralvo::MLWE>>;
using RalvoContext = std::shared_ptr<Ralvo::ContextContent>;

// Ring ciphertexts <-> matrices; T is long or unsigned long.
template <typename T>
ZOK_API void convertRowMajorRLWEsToColumnMajorMatrices(const RingCiphertexts& ctxts, CTMatrix<T>& mat);
template <typename T>
ZOK_API void convertRowMajorRLWEsToRowMajorMatrices(const RingCiphertexts& ctxts, CTMatrix<T>& mat);
template <typename T>
ZOK_API void convertColumnMajorMatricesToRowMajorRLWEs(const CTMatrix<T>& mat, RingCiphertexts& ctxts);
template <typename T>
ZOK_API void convertRowMajorMatricesToRowMajorRLWEs(const CTMatrix<T>& mat, RingCiphertexts& ctxts);

template <typename T>
ZOK_API void convertRowMajorRLWEsToColumnMajorMatricesCPU(const RingCiphertexts& ctxts, T* poly1, T* poly0,
                                                          unsigned long K, unsigned long primeIndex);
template <typename T>
ZOK_API void convertRowMajorRLWEsToRowMajorMatricesCPU(const RingCiphertexts& ctxts, T* poly1, T* poly0,
                                                       unsigned long K, unsigned long primeIndex);
template <typename T>
ZOK_API void convertColumnMajorMatricesToRowMajorRLWEsCPU(const T* poly1, const T* poly0, unsigned long K,
                                                          RingCiphertexts& ctxts, unsigned long primeIndex);
template <typename T>
ZOK_API void convertRowMajorMatricesToRowMajorRLWEsCPU(const T* poly1, const T* poly0, unsigned long K,
                                                       RingCiphertexts& ctxts, unsigned long primeIndex);

template <typename T>
ZOK_API void convertRowMajorRLWEsToColumnMajorMatricesGPU(const RingCiphertexts& ctxts, T* poly1, T* poly0,
                                                          unsigned long K, unsigned long primeIndex);
template <typename T>
ZOK_API void convertRowMajorRLWEsToRowMajorMatricesGPU(const RingCiphertexts& ctxts, T* poly1, T* poly0,
                                                       unsigned long K, unsigned long primeIndex);
template <typename T>
ZOK_API void convertColumnMajorMatricesToRowMajorRLWEsGPU(const T* poly1, const T* poly0, unsigned long K,
                                                          RingCiphertexts& ctxts, unsigned long primeIndex);
template <typename T>
ZOK_API void convertRowMajorMatricesToRowMajorRLWEsGPU(const T* poly1, const T* poly0, unsigned long K,
                                                       RingCiphertexts& ctxts, unsigned long primeIndex);

#define ZOK_HEM_EXTERN_RING_CONVERTERS(T)                                                                              \
    extern template void convertRowMajorRLWEsToColumnMajorMatrices<T>(const RingCiphertexts&, CTMatrix<T>&);           \
    extern template void convertRowMajorRLWEsToRowMajorMatrices<T>(const RingCiphertexts&, CTMatrix<T>&);              \
    extern template void convertColumnMajorMatricesToRowMajorRLWEs<T>(const CTMatrix<T>&, RingCiphertexts&);           \
    extern template void convertRowMajorMatricesToRowMajorRLWEs<T>(const CTMatrix<T>&, RingCiphertexts&);              \
    extern template void convertRowMajorRLWEsToColumnMajorMatricesCPU<T>(const RingCiphertexts&, T*, T*,               \
                                                                         unsigned long, unsigned long);                \
    extern template void convertRowMajorRLWEsToRowMajorMatricesCPU<T>(const RingCiphertexts&, T*, T*, unsigned long,   \
                                                                      unsigned long);                                  \
    extern template void convertColumnMajorMatricesToRowMajorRLWEsCPU<T>(const T*, const T*, unsigned long,            \
                                                                         RingCiphertexts&, unsigned long);             \
    extern template void convertRowMajorMatricesToRowMajorRLWEsCPU<T>(const T*, const T*, unsigned long,               \
                                                                      RingCiphertexts&, unsigned long);                \
    extern template void convertRowMajorRLWEsToColumnMajorMatricesGPU<T>(const RingCiphertexts&, T*, T*,               \
                                                                         unsigned long, unsigned long);                \
    extern template void convertRowMajorRLWEsToRowMajorMatricesGPU<T>(const RingCiphertexts&, T*, T*, unsigned long,   \
                                                                      unsigned long);                                  \
    extern template void convertColumnMajorMatricesToRowMajorRLWEsGPU<T>(const T*, const T*, unsigned long,            \
                                                                         RingCiphertexts&, unsigned long);             \
    extern template void convertRowMajorMatricesToRowMajorRLWEsGPU<T>(const T*, const T*, unsigned long,               \
                                                                      RingCiphertexts&, unsigned long);
ZOK_HEM_EXTERN_RING_CONVERTERS(long)
ZOK_HEM_EXTERN_RING_CONVERTERS(unsigned long)
#undef ZOK_HEM_EXTERN_RING_CONVERTERS

// Module ciphertexts <-> matrices (unsigned long).
ZOK_API void convertRowMajorMLWEsToColumnMajorMatrices(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat);
ZOK_API void convertRowMajorMLWEsToRowMajorMatrices(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat);
ZOK_API void convertColumnMajorMatricesToRowMajorMLWEs(const CTMatrix<unsigned long>& mat, ModuleCiphertexts& ctxts);

ZOK_API void convertRowMajorMLWEsToColumnMajorMatricesCPU(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat,
                                                          unsigned long primeIndex);
ZOK_API void convertRowMajorMLWEsToRowMajorMatricesCPU(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat,
                                                       unsigned long primeIndex);
ZOK_API void convertColumnMajorMatricesToRowMajorMLWEsCPU(const CTMatrix<unsigned long>& mat, ModuleCiphertexts& ctxts,
                                                          unsigned long primeIndex);

ZOK_API void convertRowMajorMLWEsToColumnMajorMatricesGPU(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat,
                                                          unsigned long primeIndex);
ZOK_API void convertRowMajorMLWEsToRowMajorMatricesGPU(const ModuleCiphertexts& ctxts, CTMatrix<unsigned long>& mat,
                                                       unsigned long primeIndex);
ZOK_API void convertColumnMajorMatricesToRowMajorMLWEsGPU(const CTMatrix<unsigned long>& mat, ModuleCiphertexts& ctxts,
                                                          unsigned long primeIndex);

// Ring <-> module ciphertexts through Ralvo's ring packing. Ring ciphertext r gives the
// module ciphertexts r ratio .. r ratio + ratio - 1 (ratio = ring degree / module degree),
// the first `count` of all kept; module ciphertexts k ratio .. k ratio + ratio - 1 pack into
// ring ciphertext k, a short last group filled with zero ciphertexts.
ZOK_API void convertRLWEsToMLWEs(const RingCiphertexts& rlwes, ModuleCiphertexts& mlwes,
                                 const RalvoContext& rlweContext, const RalvoContext& mlweContext, unsigned long count);
ZOK_API void convertRLWEsToMLWEsCPU(const RingCiphertexts& rlwes, ModuleCiphertexts& mlwes,
                                    const RalvoContext& rlweContext, const RalvoContext& mlweContext,
                                    unsigned long count);
ZOK_API void convertRLWEsToMLWEsGPU(const RingCiphertexts& rlwes, ModuleCiphertexts& mlwes,
                                    const RalvoContext& rlweContext, const RalvoContext& mlweContext,
                                    unsigned long count);
ZOK_API void convertMLWEsToRLWEs(const ModuleCiphertexts& mlwes, RingCiphertexts& rlwes,
                                 const RalvoContext& rlweContext, const RalvoContext& mlweContext,
                                 const Ralvo::ModPackKeyBundle& keys);
ZOK_API void convertMLWEsToRLWEsCPU(const ModuleCiphertexts& mlwes, RingCiphertexts& rlwes,
                                    const RalvoContext& rlweContext, const RalvoContext& mlweContext,
                                    const Ralvo::ModPackKeyBundle& keys);
ZOK_API void convertMLWEsToRLWEsGPU(const ModuleCiphertexts& mlwes, RingCiphertexts& rlwes,
                                    const RalvoContext& rlweContext, const RalvoContext& mlweContext,
                                    const Ralvo::ModPackKeyBundle& keys);

} // namespace hem
