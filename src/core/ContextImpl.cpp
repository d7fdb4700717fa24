#include "core/ContextImpl.hpp"

#include "arith/PolyKernels.hpp"
#include "core/EvalModes.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <bit>

namespace zok::detail {

namespace {

void checkDimension(unsigned long dimension, const char* what) {
    if (dimension < 1 || dimension > kDegree)
        throw InvalidInputError("Invalid ", what, " ", dimension, ": it must lie between 1 and ", kDegree);
}

uint32_t rankFor(const ModeTraits& mode, unsigned long dimension) {
    return static_cast<uint32_t>(mode.windows == WindowKind::BLOCKED ? blockRank(dimension) : dimension);
}

BarrettConstants barrettQ(const ConstantPreset& p) {
    return {p.getPrimeQ(), p.getTwoPrimeQ(), p.getTwoTo64Q(), p.getTwoTo64ShoupQ(), p.getBarrRatioQ()};
}

BarrettConstants barrettP(const ConstantPreset& p) {
    return {p.getPrimeP(), p.getTwoPrimeP(), p.getTwoTo64P(), p.getTwoTo64ShoupP(), p.getBarrRatioP()};
}

// Sub-transform of degree 4096 / dimension; empty unless that is a power of two.
NTT subTransform(uint64_t q, unsigned long dimension) {
    const uint64_t k = kDegree / dimension;
    return std::has_single_bit(k) ? NTT(kDegree, q, k) : NTT();
}

} // namespace

ContextImpl::ContextImpl(ParameterPreset preset, DeviceType device, unsigned long dimension, EvalMode mode)
    : preset_(setPreset(preset)), device_(device), mode_(mode) {
    checkDimension(dimension, "dimension");
    const ModeTraits& traits = modeTraits(mode);
    nttQ_ = NTT(kDegree, preset_->getPrimeQ());
    subNttQ_ = subTransform(preset_->getPrimeQ(), dimension);
    nttP_ = NTT(kDegree, preset_->getPrimeP());
    subNttP_ = subTransform(preset_->getPrimeP(), dimension);
    showDim_ = traits.showsDimension ? static_cast<uint32_t>(dimension) : 0;
    rank_ = rankFor(traits, dimension);
    cacheConstants();
    buildShiftTables();
}

ContextImpl::ContextImpl(ParameterPreset preset, unsigned long rank, uint64_t primeQ, uint64_t primeP,
                         uint64_t psiQ, uint64_t psiP, double scaleFactor, uint32_t hammingWeight)
    : preset_(setPreset(preset, primeQ, primeP, psiQ, psiP, scaleFactor, hammingWeight)) {
    if (!preset_) throw NotSupportedError("Not supported preset type!");
    checkDimension(rank, "rank");
    nttQ_ = NTT(kDegree, primeQ);
    nttP_ = NTT(kDegree, primeP);
    rank_ = static_cast<uint32_t>(rank);
    cacheConstants();
    buildShiftTables();
}

void ContextImpl::cacheConstants() {
    barrettQ_ = barrettQ(*preset_);
    barrettP_ = barrettP(*preset_);
    pInverseModQ_ = preset_->getModDownProdInverseModEnd();
    pInverseModQShoup_ = shoupPrecompute(pInverseModQ_, barrettQ_.q);
}

void ContextImpl::buildShiftTables() {
    padRank_ = std::bit_ceil(rank_);
    shiftCount_ = kDegree / padRank_;
    shiftQ_ = NttMonomials(nttQ_);
    shiftP_ = NttMonomials(nttP_);
}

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
