#pragma once

#include "arith/AlignedArray.hpp"
#include "arith/Modular.hpp"
#include "arith/NTT.hpp"
#include "arith/NttMonomials.hpp"
#include "core/Preset.hpp"

#include <zok/Context.hpp>
#include <zok/Enums.hpp>
#include <zok/Span.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zok::detail {

// Everything the objects made from one context share. Immutable after
// construction. The arithmetic members work on polynomials of exactly 4096
// coefficients (spans shorter than that are refused with InvalidInputError),
// take inputs reduced to [0, q) and return outputs in [0, q) unless stated.
// Outputs may alias inputs.
class ContextImpl {
public:
    // dimension must lie in 1 .. 4096.
    ContextImpl(ParameterPreset preset, DeviceType device, unsigned long dimension, EvalMode mode);
    // Run-time parameters: FLAT mode, no sub-transforms. rank in 1 .. 4096.
    ContextImpl(ParameterPreset preset, unsigned long rank, uint64_t primeQ, uint64_t primeP,
                uint64_t psiQ, uint64_t psiP, double scaleFactor, uint32_t hammingWeight);

    const std::shared_ptr<ConstantPreset>& getParam() const { return preset_; }
    DeviceType getDeviceType() const { return device_; }
    EvalMode getEvalMode() const { return mode_; }
    uint32_t getShowDim() const { return showDim_; }
    uint32_t getRank() const { return rank_; }
    uint32_t getPadRank() const { return padRank_; }
    uint64_t getShiftCount() const { return shiftCount_; }
    // The Barrett constants of Q and P (from the preset, read once).
    const BarrettConstants& getBarrettQ() const { return barrettQ_; }
    const BarrettConstants& getBarrettP() const { return barrettP_; }
    const NTT& getNttQ() const { return nttQ_; }
    const NTT& getNttP() const { return nttP_; }
    const NTT& getSubNttQ() const { return subNttQ_; }
    const NTT& getSubNttP() const { return subNttP_; }

    // a[i] <- q - a[i] (0 becomes q).
    void negateModQ(span<unsigned long> a) const;
    void negateModP(span<unsigned long> a) const;
    // c <- a + b.
    void addModQ(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const;
    void addModP(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const;
    // c <- a * b.
    void multModQ(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const;
    void multModP(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const;
    // c <- c + a * b; the scalar forms use s for every b[i] (s below q).
    void madModQ(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const;
    void madModP(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const;
    void madModQ(span<const unsigned long> a, unsigned long s, span<unsigned long> c) const;
    void madModP(span<const unsigned long> a, unsigned long s, span<unsigned long> c) const;

    // Forward transform of degree 4096.
    void nttModQ(span<unsigned long> a) const;
    void nttModP(span<unsigned long> a) const;
    // k > 0: forward transform of a polynomial that is zero from index k on
    // (k a power of two); k = 0: forward transform of degree 4096 / dimension
    // with the sub-transform (NotSupportedError when the context has none).
    void nttModQMini(span<unsigned long> a, unsigned long k) const;
    void nttModPMini(span<unsigned long> a, unsigned long k) const;
    // Inverse transform of degree 4096.
    void inttModQ(span<unsigned long> a) const;
    void inttModP(span<unsigned long> a) const;

    // In transform form, c <- a * x^((i mod shift count) * pad rank); the
    // second forms do the same for b into d.
    void shiftIndexQ(unsigned long i, span<const unsigned long> a, span<unsigned long> c) const;
    void shiftIndexP(unsigned long i, span<const unsigned long> a, span<unsigned long> c) const;
    void shiftIndexQ(unsigned long i, span<const unsigned long> a, span<const unsigned long> b,
                     span<unsigned long> c, span<unsigned long> d) const;
    void shiftIndexP(unsigned long i, span<const unsigned long> a, span<const unsigned long> b,
                     span<unsigned long> c, span<unsigned long> d) const;

    // c <- the P part of a, a polynomial mod Q in transform form (centred lift).
    void modUp(span<const unsigned long> a, span<unsigned long> c) const;
    // (a, b) are the Q and P parts of one value in transform form:
    // a <- round(value / P) mod Q. b is overwritten.
    void modDown(span<unsigned long> a, span<unsigned long> b) const;
    // c[i] <- the centred representative of a[i] mod f, reduced mod g;
    // ratio = floor(2^64 / g). Values above f/2 are read as negative.
    void normalizeMod(span<const unsigned long> a, span<unsigned long> c, uint64_t f, uint64_t g,
                      uint64_t ratio) const;

private:
    void cacheConstants();
    // Sets pad rank and shift count from the rank, and the shift monomials.
    void buildShiftTables();

    std::shared_ptr<ConstantPreset> preset_;
    DeviceType device_ = DeviceType::CPU;
    EvalMode mode_ = EvalMode::FLAT;
    NTT nttQ_;
    NTT subNttQ_;
    NTT nttP_;
    NTT subNttP_;
    // Products by the shift monomials x^(i pad rank), computed when needed.
    NttMonomials shiftQ_;
    NttMonomials shiftP_;
    uint32_t showDim_ = 0;
    uint32_t rank_ = 0;
    uint32_t padRank_ = 0;
    uint64_t shiftCount_ = 0;
    // The preset's constants, read once.
    BarrettConstants barrettQ_{};
    BarrettConstants barrettP_{};
    uint64_t pInverseModQ_ = 0;
    uint64_t pInverseModQShoup_ = 0;
};

// Rank (block length) of the blocked modes for a vector of n >= 1 values:
// max(2^floor(log2(n) / 2), 32).
uint64_t blockRank(uint64_t n);

// Refuses GPU and dimensions outside 1 .. 4096, then builds a new context.
Context makeContext(ParameterPreset preset, DeviceType device, unsigned long dimension, EvalMode mode,
                    std::optional<const int> deviceId);

} // namespace zok::detail

namespace zok {
// The block length of the context's layout.
uint32_t getRank(const Context& context);
} // namespace zok

namespace zok::detail {
// The context behind a public handle; an empty (e.g. moved-from) handle throws
// InvalidInputError "Context handle is empty".
const Context& requireContext(const zok::Context& context);
} // namespace zok::detail
