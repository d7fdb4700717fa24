#pragma once

#include "core/ContextImpl.hpp"
#include "decrypt/CoefficientDecoding.hpp"
#include "keys/SecretKeyImpl.hpp"

#include <cstdint>

namespace zok::detail {

// Decrypts ring ciphertexts (a, b) under one secret key s, held in transform
// form: b + a s in one pass per prime, the inverse transform, then the
// decoding to floats divided by the scale (through the CRT over Q and P for
// ciphertexts that carry both). Its buffers serve every ciphertext.
class RingDecryptor {
public:
    // The context, the CRT constants of its Q and P and the key must outlive the decryptor.
    RingDecryptor(const ContextImpl& context, const CrtPair& crt, const SecretKeyData& key, double scale);

    // 4096 values into out in the item order of padRank (4096: coefficient
    // order); aP and bP are null for a ciphertext modulo Q alone.
    void decrypt(const uint64_t* aQ, const uint64_t* bQ, const uint64_t* aP, const uint64_t* bP, uint64_t padRank,
                 float* out);

private:
    const ContextImpl& context_;
    const CrtPair& crt_;
    const SecretKeyData& key_;
    double inverseScale_;
    U64Vector plainQ_;
    U64Vector plainP_;
};

} // namespace zok::detail
