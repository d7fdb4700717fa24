#pragma once

#include "keys/KeyPackData.hpp"
#include "keys/SecretKeyImpl.hpp"

#include "core/ContextImpl.hpp"
#include "random/Sampler.hpp"

#include <zok/Span.hpp>

#include <array>
#include <memory>
#include <vector>

namespace zok::detail {

// Switching keys between several secret keys, built with the context's arithmetic from the
// sampler's draws in a fixed order. All arrays are in the transform domain; slot i of a key
// vector is coefficients i * 4096 ... i * 4096 + 4095.
class SwitchingKeyBuilder {
public:
    SwitchingKeyBuilder(const ContextImpl& context, RandomSampler& sampler);

    // a uniform, e small: bQ = a s + e + P f, bP = a s + e; the a parts become -a.
    void genSwitchingKey(const SecretKeyData& s, span<const unsigned long> f, span<unsigned long> aQ,
                         span<unsigned long> aP, span<unsigned long> bQ, span<unsigned long> bP);

    // Key i switches from keys[i] to sk.
    void genSwitchKey(KeyPackData& pack, const SecretKeyData& sk, const std::vector<const SecretKeyData*>& keys);
    // Row j: n encryptions under keys[i] sharing a_j; entry (j, j) carries P sk.
    void genSharedASwitchKey(KeyPackData& pack, const SecretKeyData& sk, const std::vector<const SecretKeyData*>& keys);
    // Key i switches from sk to keys[i]; chain entry m covers keys 0 ... m + 1.
    void genAdditiveSharedASwitchKey(KeyPackData& pack, const SecretKeyData& sk,
                                     const std::vector<const SecretKeyData*>& keys);
    // Key i carries coefficient class (r - 1 - i) of the first r keys, interleaved; r is the
    // pad rank and fewer than r keys are refused.
    void genSharedAModPackKey(KeyPackData& pack, const SecretKeyData& sk,
                              const std::vector<const SecretKeyData*>& keys);
    // As above with the products sk * keys[t] in Z[X]/(X^4096 + 1).
    void genCCSharedAModPackKey(KeyPackData& pack, const SecretKeyData& sk,
                                const std::vector<const SecretKeyData*>& keys);

private:
    // The constant P mod Q in the transform domain.
    Poly pModQConstant() const;
    // slot <- a * s + e; in the Q part also + s * (P mod Q) when `carry` is set.
    void encryptUnder(span<const unsigned long> aQ, span<const unsigned long> aP, const SecretKeyData& s,
                      span<unsigned long> outQ, span<unsigned long> outP, const Poly* carry);
    // One mod-pack key per entry of `packed`, which holds each key's signed coefficients.
    void genPackedModPackKeys(VariadicKeyType& target, const SecretKeyData& sk,
                              const std::vector<const int64_t*>& packed, size_t n);

    const ContextImpl& ctx_;
    RandomSampler& sampler_;
    std::unique_ptr<std::array<Poly, 2>> error_; // e mod Q, e mod P
};

} // namespace zok::detail
