// The device forms of the converters: this build has no device back end.
#include <zok/hem/Converters.hpp>

#include "hem/Unsupported.hpp"

namespace hem {

using detail::unsupported;

// Each GPU form has the same signature as its CPU counterpart, so ringToMatrix and matrixToRing
// can take either one through a single function-pointer type. The parameters are unnamed because
// nothing reads them.
template <typename T>
void convertRowMajorRLWEsToColumnMajorMatricesGPU(const RingCiphertexts&, T*, T*, unsigned long, unsigned long) {
    // Throws std::runtime_error naming this function before anything is written to poly1 or poly0.
    unsupported("convertRowMajorRLWEsToColumnMajorMatricesGPU");
}

template <typename T>
void convertRowMajorRLWEsToRowMajorMatricesGPU(const RingCiphertexts&, T*, T*, unsigned long, unsigned long) {
    unsupported("convertRowMajorRLWEsToRowMajorMatricesGPU");
}

// matrixToRing reaches this only after it may already have set the ciphertexts' level to
// mat.level(), so that level change stays in place when this throws.
template <typename T>
void convertColumnMajorMatricesToRowMajorRLWEsGPU(const T*, const T*, unsigned long, RingCiphertexts&, unsigned long) {
    unsupported("convertColumnMajorMatricesToRowMajorRLWEsGPU");
}

template <typename T>
void convertRowMajorMatricesToRowMajorRLWEsGPU(const T*, const T*, unsigned long, RingCiphertexts&, unsigned long) {
    unsupported("convertRowMajorMatricesToRowMajorRLWEsGPU");
}

// Instantiates the four ring forms for long and unsigned long. These are the same two element
// types ConverterRing.cpp instantiates its dispatchers for, so the function pointers there
// resolve.
#define ZOK_HEM_RING_GPU_FORMS(T)                                                                                      \
    template void convertRowMajorRLWEsToColumnMajorMatricesGPU<T>(const RingCiphertexts&, T*, T*, unsigned long,       \
                                                                  unsigned long);                                      \
    template void convertRowMajorRLWEsToRowMajorMatricesGPU<T>(const RingCiphertexts&, T*, T*, unsigned long,          \
                                                               unsigned long);                                         \
    template void convertColumnMajorMatricesToRowMajorRLWEsGPU<T>(const T*, const T*, unsigned long, RingCiphertexts&, \
                                                                  unsigned long);                                      \
    template void convertRowMajorMatricesToRowMajorRLWEsGPU<T>(const T*, const T*, unsigned long, RingCiphertexts&,    \
                                                               unsigned long);
ZOK_HEM_RING_GPU_FORMS(long)
ZOK_HEM_RING_GPU_FORMS(unsigned long)
#undef ZOK_HEM_RING_GPU_FORMS

void convertRowMajorMLWEsToColumnMajorMatricesGPU(const ModuleCiphertexts&, CTMatrix<unsigned long>&, unsigned long) {
    // The module forms exist only for unsigned long matrices. eachPrime calls this once per prime,
    // so the call for prime 0 already throws.
    unsupported("convertRowMajorMLWEsToColumnMajorMatricesGPU");
}

void convertRowMajorMLWEsToRowMajorMatricesGPU(const ModuleCiphertexts&, CTMatrix<unsigned long>&, unsigned long) {
    unsupported("convertRowMajorMLWEsToRowMajorMatricesGPU");
}

void convertColumnMajorMatricesToRowMajorMLWEsGPU(const CTMatrix<unsigned long>&, ModuleCiphertexts&, unsigned long) {
    unsupported("convertColumnMajorMatricesToRowMajorMLWEsGPU");
}

void convertRLWEsToMLWEsGPU(const RingCiphertexts&, ModuleCiphertexts&, const RalvoContext&, const RalvoContext&,
                            unsigned long) {
    // Chosen by convertRLWEsToMLWEs when the first ring ciphertext is on the GPU. mlwes is left as
    // it was, because the throw comes before any clear.
    unsupported("convertRLWEsToMLWEsGPU");
}

void convertMLWEsToRLWEsGPU(const ModuleCiphertexts&, RingCiphertexts&, const RalvoContext&, const RalvoContext&,
                            const Ralvo::ModPackKeyBundle&) {
    // Chosen only for a nonempty module list whose first element is on the GPU; an empty list
    // always takes the CPU path.
    unsupported("convertMLWEsToRLWEsGPU");
}

} // namespace hem
