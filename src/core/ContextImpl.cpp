#include "core/ContextImpl.hpp"

#include "core/EvalModes.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <bit>

namespace zok::detail {

namespace {

unsigned long checkedDimension(unsigned long dimension, const char* what) {
    if (dimension < 1 || dimension > kDegree)
        throw InvalidInputError("Invalid ", what, " ", dimension, ": it must lie between 1 and ", kDegree);
    return dimension;
}

// The rank of a mode for a dimension shownDimension has checked.
uint32_t rankFor(EvalMode mode, unsigned long dimension) {
    const ModeTraits& traits = modeTraits(mode);
    return static_cast<uint32_t>(traits.windows == WindowKind::BLOCKED ? blockRank(dimension) : dimension);
}

// The dimension a context reports: its own, or 0 where the mode hides it. The first member
// built from the dimension, so it checks the dimension and then refuses unknown modes.
uint32_t shownDimension(EvalMode mode, unsigned long dimension) {
    checkedDimension(dimension, "dimension");
    return modeTraits(mode).showsDimension ? static_cast<uint32_t>(dimension) : 0;
}

// Degree 4096 / dimension of the sub-transform; 0 (none) unless a power of two.
uint64_t subDegree(unsigned long dimension) {
    const uint64_t k = kDegree / dimension;
    return std::has_single_bit(k) ? k : 0;
}

std::shared_ptr<ConstantPreset> runtimePreset(ParameterPreset preset, uint64_t primeQ, uint64_t primeP, uint64_t psiQ,
                                              uint64_t psiP, double scaleFactor, uint32_t hammingWeight) {
    auto made = setPreset(preset, primeQ, primeP, psiQ, psiP, scaleFactor, hammingWeight);
    if (!made) throw NotSupportedError("Not supported preset type!");
    return made;
}

} // namespace

ContextImpl::Prime::Prime(uint64_t q, uint64_t subDegree)
    : modulus(q), ntt(kDegree, q), subNtt(subDegree != 0 ? NTT(kDegree, q, subDegree) : NTT()), shift(ntt) {}

// Members are built in declaration order: the preset, the dimension and mode
// checks, then the primes' tables.
ContextImpl::ContextImpl(ParameterPreset preset, DeviceType device, unsigned long dimension, EvalMode mode)
    : preset_(setPreset(preset)), device_(device), mode_(mode), showDim_(shownDimension(mode, dimension)),
      rank_(rankFor(mode, dimension)), padRank_(std::bit_ceil(rank_)), shiftCount_(kDegree / padRank_),
      q_(preset_->getPrimeQ(), subDegree(dimension)), p_(preset_->getPrimeP(), subDegree(dimension)),
      pInverseModQ_(q_.modulus.inverse(p_.modulus.value())), pInverseModQShoup_(q_.modulus.shoup(pInverseModQ_)) {}

ContextImpl::ContextImpl(ParameterPreset preset, unsigned long rank, uint64_t primeQ, uint64_t primeP, uint64_t psiQ,
                         uint64_t psiP, double scaleFactor, uint32_t hammingWeight)
    : preset_(runtimePreset(preset, primeQ, primeP, psiQ, psiP, scaleFactor, hammingWeight)),
      rank_(static_cast<uint32_t>(checkedDimension(rank, "rank"))), padRank_(std::bit_ceil(rank_)),
      shiftCount_(kDegree / padRank_), q_(primeQ, 0), p_(primeP, 0),
      pInverseModQ_(q_.modulus.inverse(p_.modulus.value())), pInverseModQShoup_(q_.modulus.shoup(pInverseModQ_)) {}

uint64_t blockRank(uint64_t n) {
    const unsigned halfLog = (std::bit_width(n) - 1) / 2; // floor(log2(n) / 2)
    return std::max<uint64_t>(uint64_t{1} << halfLog, 32);
}

Context makeContext(ParameterPreset preset, DeviceType device, unsigned long dimension, EvalMode mode,
                    std::optional<const int> /*deviceId: no meaning on the CPU*/) {
    if (device == DeviceType::GPU)
        throw NotSupportedError("Unable to set device type to GPU with current build configuration");
    if (device != DeviceType::CPU) throw NotSupportedError("Not supported device type!");
    return std::make_shared<ContextImpl>(preset, device, dimension, mode);
}

} // namespace zok::detail
