/*
 * Validates ring and module ciphertext lists, and the CTMatrix they are converted to or from,
 * before any converter reads or writes memory; every check throws instead of returning a status.
 * The ring entry points first call ringDevice and ringLevel to fix one device and one level, then
 * check the matrix with requireMatrixOn and requireArrays. ringShape gives the loop bounds for
 * each prime's pass. The templates are instantiated here for long and unsigned long only.
 */
#include "hem/ConverterChecks.hpp"

#include <stdexcept>

namespace hem::detail {

Device ringDevice(const RingCiphertexts& ctxts) {
    if (ctxts.empty()) throw std::invalid_argument("Ciphertext vector is empty.");
    // The kind and the index must both match element 0, so two GPU ciphertexts with different ids
    // count as a mismatch.
    const Ralvo::Device first = ctxts[0].getDevice();
    for (const auto& ct : ctxts) {
        const Ralvo::Device device = ct.getDevice();
        if (device.type != first.type || device.id != first.id)
            throw std::invalid_argument("Ciphertext vector has different devices.");
    }
    // This runs after the loop, so a mixed list reports the device mismatch first. Only the CPU
    // and GPU kinds map onto DeviceType.
    if (first.type != static_cast<uint32_t>(DeviceType::CPU) && first.type != static_cast<uint32_t>(DeviceType::GPU))
        throw std::invalid_argument("Unsupported device type.");
    return Device{static_cast<DeviceType>(first.type), first.id};
}

int ringLevel(const RingCiphertexts& ctxts) {
    if (ctxts.empty()) throw std::invalid_argument("Ciphertext vector is empty.");
    const int level = ctxts[0].getLevel();
    for (const auto& ct : ctxts)
        if (ct.getLevel() != level) throw std::invalid_argument("Ciphertext vector has different levels.");
    return level;
}

template <typename T>
void requireMatrixOn(const CTMatrix<T>& mat, Device device) {
    const Device matrix = mat.device();
    // Host storage is always compared against index 0. A CPU ciphertext reporting id 3 therefore
    // still needs a CPU matrix with id 0.
    const int32_t id = device.type == DeviceType::GPU ? device.id : 0;
    if (matrix.type != device.type || matrix.id != id) throw std::invalid_argument("Device mismatch.");
}

template <typename T>
void requireArrays(const CTMatrix<T>& mat, unsigned long polys, unsigned long elements) {
    const unsigned long level = mat.level();
    if (mat.numPTMatrix() < polys)
        throw std::invalid_argument("CTMatrix has fewer entries than ciphertext polynomials");
    for (unsigned long p = 0; p < polys; ++p) {
        const auto& arrays = mat.data(p)->array();
        // Covers arrays 0 through level inclusive. A missing array and a short one raise the same
        // error. For example, level 2 with 4 ciphertexts of degree 8 needs arrays 0, 1 and 2, each
        // with at least 32 elements.
        for (unsigned long i = 0; i <= level; ++i)
            if (i >= arrays.size() || arrays[i].size() < elements)
                throw std::invalid_argument("CTMatrix arrays are smaller than the ciphertexts need");
    }
}

RingShape ringShape(const RingCiphertexts& ctxts, unsigned long K) {
    if (K == 0) throw std::invalid_argument("The matrix has no rows");
    const unsigned long C = ctxts.size();
    // This check comes before the empty case, so an empty list passes with any nonzero K, since 0
    // % K is 0.
    if (C % K != 0) throw std::runtime_error("The number of rows must be a multiple of K");
    // With no ciphertext there is no context to read a degree from, so blocks and degree are 0 and
    // the per-prime loops do nothing.
    if (C == 0) return RingShape{0, K, 0, 0};
    const unsigned long N = Ralvo::getDegree(ctxts[0].getContext());
    for (const auto& ct : ctxts)
        if (Ralvo::getDegree(ct.getContext()) != N) throw std::invalid_argument("Ciphertexts differ in their degree");
    // For example, 6 ciphertexts with K = 3 and degree 1024 give 2 blocks.
    return RingShape{C, K, C / K, N};
}

// Compares only the contexts' preset field. An empty list passes, because the loop never reads
// ctxts[0].
void requireOneModuleContext(const ModuleCiphertexts& ctxts) {
    for (const auto& ct : ctxts)
        if (ct.getContext()->preset != ctxts[0].getContext()->preset)
            throw std::invalid_argument("Module ciphertexts of different contexts");
}

// Explicit instantiations for the two element types; any other T finds no definition at link time.
#define ZOK_HEM_CONVERTER_CHECKS(T)                                                                                    \
    template void requireMatrixOn<T>(const CTMatrix<T>&, Device);                                                      \
    template void requireArrays<T>(const CTMatrix<T>&, unsigned long, unsigned long);
ZOK_HEM_CONVERTER_CHECKS(long)
ZOK_HEM_CONVERTER_CHECKS(unsigned long)
#undef ZOK_HEM_CONVERTER_CHECKS

} // namespace hem::detail
