/*
 * Each arithmetic routine reads its parameter set through ConstantPreset's getters. IPBase and
 * QFBase return literals for their fixed primes, while RuntimeParam returns values computed once
 * in its constructor. IPBase and QFBase return identical P-side values; all their differences are
 * in Q-side constants and in the preset they report. The base destructor is protected and
 * non-virtual, so objects must live behind the shared_ptr that setPreset creates, whose deleter
 * knows the concrete type. Every getter is const and no setter exists, so a preset never changes
 * after construction.
 */
#pragma once

#include "arith/PresetPrimes.hpp"

#include <zok/Enums.hpp>

#include <cstdint>
#include <memory>

namespace zok::detail {

// The constants of one parameter set: the primes Q and P, their roots of unity
// and the precomputed values of the Shoup and Barrett reductions.
class ConstantPreset {
public:
    // Each pair of getters gives one constant for Q and for P. Code working modulo one prime must
    // take the member of the pair that matches it.
    virtual uint64_t getPrimeQ() const = 0;
    virtual uint64_t getPrimeP() const = 0;
    virtual uint64_t getPsiQ() const = 0; // smallest primitive 8192-th root mod Q
    virtual uint64_t getPsiP() const = 0;
    // A residue below 2Q, like those the centred-float kernels accept, needs at most one
    // conditional subtraction of Q to be fully reduced.
    virtual uint64_t getTwoPrimeQ() const = 0;
    virtual uint64_t getTwoPrimeP() const = 0;
    virtual uint64_t getHalfPrimeQ() const = 0; // Q >> 1
    virtual uint64_t getHalfPrimeP() const = 0;
    // Together with the Barrett ratio, these values let a wide product be reduced modulo the prime
    // without a division instruction.
    virtual uint64_t getTwoTo64Q() const = 0; // 2^64 mod Q
    virtual uint64_t getTwoTo64P() const = 0;
    virtual uint64_t getTwoTo64ShoupQ() const = 0; // floor((2^64 mod Q) 2^64 / Q)
    virtual uint64_t getTwoTo64ShoupP() const = 0;
    virtual uint64_t getBarrRatioQ() const = 0; // floor(2^64 / Q)
    virtual uint64_t getBarrRatioP() const = 0;
    virtual uint64_t getPModQ() const = 0;
    virtual uint64_t getModDownProdInverseModEnd() const = 0; // P^-1 mod Q
    virtual uint64_t getInvDegreeQ() const = 0;               // 4096^-1 mod Q
    virtual uint64_t getInvDegreeP() const = 0;
    virtual uint64_t getInvDegreeShoupQ() const = 0;
    virtual uint64_t getInvDegreeShoupP() const = 0;
    virtual uint32_t getHW() const = 0;        // Hamming weight of secret keys
    // Both fixed presets return 25.0, which means values are encoded at a scale of 2^25.
    virtual double getScaleFactor() const = 0; // log2 of the encoding scale
    virtual ParameterPreset getPreset() const = 0;

protected:
    // Owners delete through the concrete type (shared_ptr keeps it), never through the base.
    ~ConstantPreset() = default;
};

// Constants of IP0.
class IPBase final : public ConstantPreset {
public:
    // These are literal constants. Changing primes::kQIp or primes::kP means recomputing every
    // value below that is derived from them, because nothing checks the literals against the
    // primes.
    uint64_t getPrimeQ() const override { return primes::kQIp; }
    uint64_t getPrimeP() const override { return primes::kP; }
    uint64_t getPsiQ() const override { return 0x89b8bec02fd; }
    uint64_t getPsiP() const override { return 0x3b501052af; }
    uint64_t getTwoPrimeQ() const override { return 0x7ffffffff7c0002; }
    uint64_t getTwoPrimeP() const override { return 0xfffffffa40002; }
    uint64_t getHalfPrimeQ() const override { return 0x1ffffffffdf0000; }
    uint64_t getHalfPrimeP() const override { return 0x3ffffffe90000; }
    uint64_t getTwoTo64Q() const override { return 0x107fffc0; }
    uint64_t getTwoTo64P() const override { return 0x5bfffe000; }
    uint64_t getTwoTo64ShoupQ() const override { return 0x41ffff000; }
    uint64_t getTwoTo64ShoupP() const override { return 0xb7fffc0421ff; }
    uint64_t getBarrRatioQ() const override { return 64; }
    uint64_t getBarrRatioP() const override { return 8192; }
    uint64_t getPModQ() const override { return primes::kP; }
    uint64_t getModDownProdInverseModEnd() const override { return 0x278c1dc60efc466; }
    uint64_t getInvDegreeQ() const override { return 0x3ffbfffffbe0421; }
    uint64_t getInvDegreeP() const override { return 0x7ff7fffd202e1; }
    uint64_t getInvDegreeShoupQ() const override { return 0xfff0000000000000; }
    uint64_t getInvDegreeShoupP() const override { return 0xfff0000000000002; }
    uint32_t getHW() const override { return 2730; }
    double getScaleFactor() const override { return 25.0; }
    ParameterPreset getPreset() const override { return ParameterPreset::IP0; }
};

// Constants of QF0 and QF1 (both report QF0).
class QFBase final : public ConstantPreset {
public:
    uint64_t getPrimeQ() const override { return primes::kQQf; }
    uint64_t getPrimeP() const override { return primes::kP; }
    uint64_t getPsiQ() const override { return 0x36bec78047b5; }
    uint64_t getPsiP() const override { return 0x3b501052af; }
    uint64_t getTwoPrimeQ() const override { return 0x7fffffffe080002; }
    uint64_t getTwoPrimeP() const override { return 0xfffffffa40002; }
    uint64_t getHalfPrimeQ() const override { return 0x1ffffffff820000; }
    uint64_t getHalfPrimeP() const override { return 0x3ffffffe90000; }
    uint64_t getTwoTo64Q() const override { return 0x3effffc0; }
    uint64_t getTwoTo64P() const override { return 0x5bfffe000; }
    uint64_t getTwoTo64ShoupQ() const override { return 0xfbffff003; }
    uint64_t getTwoTo64ShoupP() const override { return 0xb7fffc0421ff; }
    uint64_t getBarrRatioQ() const override { return 64; }
    uint64_t getBarrRatioP() const override { return 8192; }
    uint64_t getPModQ() const override { return primes::kP; }
    uint64_t getModDownProdInverseModEnd() const override { return 0x1684d9cebc813; }
    uint64_t getInvDegreeQ() const override { return 0x3ffbfffff040fc1; }
    uint64_t getInvDegreeP() const override { return 0x7ff7fffd202e1; }
    uint64_t getInvDegreeShoupQ() const override { return 0xfff0000000000000; }
    uint64_t getInvDegreeShoupP() const override { return 0xfff0000000000002; }
    uint32_t getHW() const override { return 2730; }
    double getScaleFactor() const override { return 25.0; }
    // setPreset maps QF1 to this class as well, so code that must tell QF0 from QF1 cannot rely on
    // getPreset.
    ParameterPreset getPreset() const override { return ParameterPreset::QF0; }
};

// Constants derived at run time from two primes and their roots; preset value RUNTIME.
class RuntimeParam final : public ConstantPreset {
public:
    // Q and P must lie in [2, 2^62) (InvalidInputError otherwise); the inverses assume primes.
    RuntimeParam(uint64_t primeQ, uint64_t primeP, uint64_t psiQ, uint64_t psiP, double scaleFactor,
                 uint32_t hammingWeight);

    // Each getter mirrors the same-named constant of the fixed presets, computed by Modulus
    // instead of stored as a literal. getModDownProdInverseModEnd returns pInverseModQ_.
    uint64_t getPrimeQ() const override { return primeQ_; }
    uint64_t getPrimeP() const override { return primeP_; }
    uint64_t getPsiQ() const override { return psiQ_; }
    uint64_t getPsiP() const override { return psiP_; }
    uint64_t getTwoPrimeQ() const override { return twoPrimeQ_; }
    uint64_t getTwoPrimeP() const override { return twoPrimeP_; }
    uint64_t getHalfPrimeQ() const override { return halfPrimeQ_; }
    uint64_t getHalfPrimeP() const override { return halfPrimeP_; }
    uint64_t getTwoTo64Q() const override { return twoTo64Q_; }
    uint64_t getTwoTo64P() const override { return twoTo64P_; }
    uint64_t getTwoTo64ShoupQ() const override { return twoTo64ShoupQ_; }
    uint64_t getTwoTo64ShoupP() const override { return twoTo64ShoupP_; }
    uint64_t getBarrRatioQ() const override { return barrRatioQ_; }
    uint64_t getBarrRatioP() const override { return barrRatioP_; }
    uint64_t getPModQ() const override { return pModQ_; }
    uint64_t getModDownProdInverseModEnd() const override { return pInverseModQ_; }
    uint64_t getInvDegreeQ() const override { return invDegreeQ_; }
    uint64_t getInvDegreeP() const override { return invDegreeP_; }
    uint64_t getInvDegreeShoupQ() const override { return invDegreeShoupQ_; }
    uint64_t getInvDegreeShoupP() const override { return invDegreeShoupP_; }
    uint32_t getHW() const override { return hammingWeight_; }
    double getScaleFactor() const override { return scaleFactor_; }
    ParameterPreset getPreset() const override { return preset_; }

private:
    // psiQ_ and psiP_ are stored exactly as given; unlike the primes, they go through no check at
    // all.
    uint64_t primeQ_, primeP_, psiQ_, psiP_;
    uint64_t twoPrimeQ_, twoPrimeP_, halfPrimeQ_, halfPrimeP_;
    uint64_t twoTo64Q_, twoTo64P_, twoTo64ShoupQ_, twoTo64ShoupP_;
    // pModQ_ and pInverseModQ_ are both computed by Q's Modulus from the unreduced primeP.
    uint64_t barrRatioQ_, barrRatioP_, pModQ_, pInverseModQ_;
    uint64_t invDegreeQ_, invDegreeP_, invDegreeShoupQ_, invDegreeShoupP_;
    // The Hamming weight and the scale are stored without validation; a weight of 0 or a
    // non-finite scale passes straight through.
    uint32_t hammingWeight_;
    double scaleFactor_;
    // This is the only field with a default, and no constructor argument sets it, so every
    // RuntimeParam reports RUNTIME.
    ParameterPreset preset_ = ParameterPreset::RUNTIME;
};

// QF0 and QF1 give QFBase, IP0 gives IPBase; anything else throws NotSupportedError.
std::shared_ptr<ConstantPreset> setPreset(ParameterPreset preset);
// RUNTIME gives a RuntimeParam derived from the arguments; any other preset an empty pointer.
std::shared_ptr<ConstantPreset> setPreset(ParameterPreset preset, uint64_t primeQ, uint64_t primeP, uint64_t psiQ,
                                          uint64_t psiP, double scaleFactor, uint32_t hammingWeight);

} // namespace zok::detail
