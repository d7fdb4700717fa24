/*
 * Builds parameter presets. The fixed sets come from compiled-in classes. A RUNTIME set derives
 * every reduction constant from the given primes through Modulus. checkedPrime bounds Q and P
 * before Modulus sees them, but nothing here checks that they are prime.
 */
#include "core/Preset.hpp"
#include "arith/AlignedArray.hpp"

#include "arith/Modulus.hpp"

#include <zok/Error.hpp>

namespace zok::detail {

namespace {

uint64_t checkedPrime(uint64_t q, const char* name) {
    // Worked bounds: q = 1 and q = 2^62 both throw, while q = 2 and q = 2^62 - 1 pass.
    if (q < 2 || q >= (uint64_t{1} << 62))
        throw InvalidInputError("Run-time prime ", name, " must lie in [2, 2^62), got ", q);
    return q;
}

} // namespace

RuntimeParam::RuntimeParam(uint64_t primeQ, uint64_t primeP, uint64_t psiQ, uint64_t psiP, double scaleFactor,
                           uint32_t hammingWeight)
    : psiQ_(psiQ), psiP_(psiP), hammingWeight_(hammingWeight), scaleFactor_(scaleFactor) {
    const Modulus q(checkedPrime(primeQ, "Q")), p(checkedPrime(primeP, "P"));
    primeQ_ = q.value();
    primeP_ = p.value();
    twoPrimeQ_ = q.twice();
    twoPrimeP_ = p.twice();
    halfPrimeQ_ = q.half();
    halfPrimeP_ = p.half();
    twoTo64Q_ = q.barrett().twoTo64;
    twoTo64P_ = p.barrett().twoTo64;
    twoTo64ShoupQ_ = q.barrett().twoTo64Shoup;
    twoTo64ShoupP_ = p.barrett().twoTo64Shoup;
    barrRatioQ_ = q.barrett().ratio;
    barrRatioP_ = p.barrett().ratio;
    // P is reduced by Q, and its inverse mod Q is taken from the raw primeP. That inverse exists
    // only when P is coprime to Q.
    pModQ_ = q.reduce(primeP);
    pInverseModQ_ = q.inverse(primeP);
    // These are the inverses of kDegree in each prime. The Shoup companions let other code
    // multiply by them without division.
    invDegreeQ_ = q.inverse(kDegree);
    invDegreeP_ = p.inverse(kDegree);
    invDegreeShoupQ_ = q.shoup(invDegreeQ_);
    invDegreeShoupP_ = p.shoup(invDegreeP_);
}

std::shared_ptr<ConstantPreset> setPreset(ParameterPreset preset) {
    switch (preset) {
    case ParameterPreset::QF0:
    // QF1 gets the same constants object as QF0.
    case ParameterPreset::QF1: return std::make_shared<QFBase>();
    case ParameterPreset::IP0: return std::make_shared<IPBase>();
    default: throw NotSupportedError("Not supported preset type!");
    }
}

std::shared_ptr<ConstantPreset> setPreset(ParameterPreset preset, uint64_t primeQ, uint64_t primeP, uint64_t psiQ,
                                          uint64_t psiP, double scaleFactor, uint32_t hammingWeight) {
    // Any preset other than RUNTIME gives an empty pointer rather than an error, so callers must
    // test the result.
    if (preset != ParameterPreset::RUNTIME) return nullptr;
    return std::make_shared<RuntimeParam>(primeQ, primeP, psiQ, psiP, scaleFactor, hammingWeight);
}

} // namespace zok::detail
