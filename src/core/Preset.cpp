#include "core/Preset.hpp"
#include "core/AlignedArray.hpp"

#include "core/Modular.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

namespace {

uint64_t checkedPrime(uint64_t q, const char* name) {
    if (q < 2 || q >= (uint64_t{1} << 62))
        throw InvalidInputError("Run-time prime ", name, " must lie in [2, 2^62), got ", q);
    return q;
}

uint64_t twoTo64Mod(uint64_t q) { return static_cast<uint64_t>((static_cast<u128>(1) << 64) % q); }

uint64_t barrettRatio(uint64_t q) { return static_cast<uint64_t>((static_cast<u128>(1) << 64) / q); }

} // namespace

RuntimeParam::RuntimeParam(uint64_t primeQ, uint64_t primeP, uint64_t psiQ, uint64_t psiP,
                           double scaleFactor, uint32_t hammingWeight)
    : primeQ_(checkedPrime(primeQ, "Q")), primeP_(checkedPrime(primeP, "P")), psiQ_(psiQ), psiP_(psiP),
      twoPrimeQ_(2 * primeQ), twoPrimeP_(2 * primeP), halfPrimeQ_(primeQ >> 1), halfPrimeP_(primeP >> 1),
      twoTo64Q_(twoTo64Mod(primeQ)), twoTo64P_(twoTo64Mod(primeP)),
      twoTo64ShoupQ_(shoupPrecompute(twoTo64Q_, primeQ)), twoTo64ShoupP_(shoupPrecompute(twoTo64P_, primeP)),
      barrRatioQ_(barrettRatio(primeQ)), barrRatioP_(barrettRatio(primeP)), pModQ_(primeP % primeQ),
      pInverseModQ_(powMod(primeP, primeQ - 2, primeQ)),
      invDegreeQ_(powMod(kDegree, primeQ - 2, primeQ)),
      invDegreeP_(powMod(kDegree, primeP - 2, primeP)),
      invDegreeShoupQ_(shoupPrecompute(invDegreeQ_, primeQ)),
      invDegreeShoupP_(shoupPrecompute(invDegreeP_, primeP)), hammingWeight_(hammingWeight),
      scaleFactor_(scaleFactor) {}

std::shared_ptr<ConstantPreset> setPreset(ParameterPreset preset) {
    switch (preset) {
    case ParameterPreset::QF0:
    case ParameterPreset::QF1: return std::make_shared<QFBase>();
    case ParameterPreset::IP0: return std::make_shared<IPBase>();
    default: throw NotSupportedError("Not supported preset type!");
    }
}

std::shared_ptr<ConstantPreset> setPreset(ParameterPreset preset, uint64_t primeQ, uint64_t primeP,
                                          uint64_t psiQ, uint64_t psiP, double scaleFactor,
                                          uint32_t hammingWeight) {
    if (preset != ParameterPreset::RUNTIME) return nullptr;
    return std::make_shared<RuntimeParam>(primeQ, primeP, psiQ, psiP, scaleFactor, hammingWeight);
}

} // namespace zok::detail
