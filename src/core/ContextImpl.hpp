#pragma once

#include "arith/AlignedArray.hpp"
#include "arith/Modular.hpp"
#include "arith/Modulus.hpp"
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
    ContextImpl(ParameterPreset preset, unsigned long rank, uint64_t primeQ, uint64_t primeP, uint64_t psiQ,
                uint64_t psiP, double scaleFactor, uint32_t hammingWeight);

    const std::shared_ptr<ConstantPreset>& getParam() const { return preset_; }
    DeviceType getDeviceType() const { return device_; }
    EvalMode getEvalMode() const { return mode_; }
    uint32_t getShowDim() const { return showDim_; }
    uint32_t getRank() const { return rank_; }
    uint32_t getPadRank() const { return padRank_; }
    uint64_t getShiftCount() const { return shiftCount_; }
    // The Barrett constants of Q and P, computed from the primes.
    const BarrettConstants& getBarrettQ() const { return q_.modulus.barrett(); }
    const BarrettConstants& getBarrettP() const { return p_.modulus.barrett(); }
    const NTT& getNttQ() const { return q_.ntt; }
    const NTT& getNttP() const { return p_.ntt; }
    const NTT& getSubNttQ() const { return q_.subNtt; }
    const NTT& getSubNttP() const { return p_.subNtt; }

    // a[i] <- q - a[i] (0 becomes q).
    void negateModQ(span<unsigned long> a) const { negateMod(q_, a); }
    void negateModP(span<unsigned long> a) const { negateMod(p_, a); }
    // c <- a + b.
    void addModQ(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
        addMod(q_, a, b, c);
    }
    void addModP(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
        addMod(p_, a, b, c);
    }
    // c <- a * b.
    void multModQ(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
        multMod(q_, a, b, c);
    }
    void multModP(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
        multMod(p_, a, b, c);
    }
    // c <- c + a * b; the scalar forms use s for every b[i] (s below q).
    void madModQ(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
        madMod(q_, a, b, c);
    }
    void madModP(span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c) const {
        madMod(p_, a, b, c);
    }
    void madModQ(span<const unsigned long> a, unsigned long s, span<unsigned long> c) const { madMod(q_, a, s, c); }
    void madModP(span<const unsigned long> a, unsigned long s, span<unsigned long> c) const { madMod(p_, a, s, c); }

    // Forward transform of degree 4096.
    void nttModQ(span<unsigned long> a) const { forward(q_, a); }
    void nttModP(span<unsigned long> a) const { forward(p_, a); }
    // k > 0: forward transform of a polynomial that is zero from index k on
    // (k a power of two); k = 0: forward transform of degree 4096 / dimension
    // with the sub-transform (NotSupportedError when the context has none).
    void nttModQMini(span<unsigned long> a, unsigned long k) const { sparseForward(q_, a, k); }
    void nttModPMini(span<unsigned long> a, unsigned long k) const { sparseForward(p_, a, k); }
    // Inverse transform of degree 4096.
    void inttModQ(span<unsigned long> a) const { backward(q_, a); }
    void inttModP(span<unsigned long> a) const { backward(p_, a); }

    // In transform form, c <- a * x^((i mod shift count) * pad rank); the
    // second forms do the same for b into d.
    void shiftIndexQ(unsigned long i, span<const unsigned long> a, span<unsigned long> c) const {
        shiftIndex(q_, i, a, c);
    }
    void shiftIndexP(unsigned long i, span<const unsigned long> a, span<unsigned long> c) const {
        shiftIndex(p_, i, a, c);
    }
    void shiftIndexQ(unsigned long i, span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c,
                     span<unsigned long> d) const {
        shiftIndex(q_, i, a, c);
        shiftIndex(q_, i, b, d);
    }
    void shiftIndexP(unsigned long i, span<const unsigned long> a, span<const unsigned long> b, span<unsigned long> c,
                     span<unsigned long> d) const {
        shiftIndex(p_, i, a, c);
        shiftIndex(p_, i, b, d);
    }

    // c <- the P part of a, a polynomial mod Q in transform form (centred lift).
    void modUp(span<const unsigned long> a, span<unsigned long> c) const;
    // (a, b) are the Q and P parts of one value in transform form:
    // a <- round(value / P) mod Q. b is overwritten.
    void modDown(span<unsigned long> a, span<unsigned long> b) const;
    // c[i] <- the centred representative of a[i] mod f, reduced mod g;
    // ratio = floor(2^64 / g). Values above f/2 are read as negative.
    void normalizeMod(span<const unsigned long> a, span<unsigned long> c, uint64_t f, uint64_t g, uint64_t ratio) const;

private:
    // One prime's arithmetic: the modulus with its constants, the transforms
    // and the products by the shift monomials x^(i pad rank), computed when needed.
    struct Prime {
        // subDegree 0: no sub-transform.
        Prime(uint64_t q, uint64_t subDegree);

        Modulus modulus;
        NTT ntt;
        NTT subNtt;
        NttMonomials shift;
    };

    // Each operation once, over one prime.
    static void negateMod(const Prime& prime, span<unsigned long> a);
    static void addMod(const Prime& prime, span<const unsigned long> a, span<const unsigned long> b,
                       span<unsigned long> c);
    static void multMod(const Prime& prime, span<const unsigned long> a, span<const unsigned long> b,
                        span<unsigned long> c);
    static void madMod(const Prime& prime, span<const unsigned long> a, span<const unsigned long> b,
                       span<unsigned long> c);
    static void madMod(const Prime& prime, span<const unsigned long> a, unsigned long s, span<unsigned long> c);
    static void forward(const Prime& prime, span<unsigned long> a);
    static void sparseForward(const Prime& prime, span<unsigned long> a, unsigned long k);
    static void backward(const Prime& prime, span<unsigned long> a);
    void shiftIndex(const Prime& prime, unsigned long i, span<const unsigned long> a, span<unsigned long> c) const;

    std::shared_ptr<ConstantPreset> preset_;
    DeviceType device_ = DeviceType::CPU;
    EvalMode mode_ = EvalMode::FLAT;
    uint32_t showDim_ = 0;
    uint32_t rank_ = 0; // checked before the primes' tables are built
    uint32_t padRank_ = 0;
    uint64_t shiftCount_ = 0;
    Prime q_;
    Prime p_;
    // P^-1 mod Q and its Shoup value.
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
