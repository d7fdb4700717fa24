#pragma once

#include "core/ContextImpl.hpp"
#include "decrypt/CoefficientDecoding.hpp"

#include <cstdint>

namespace zok::detail {

// Decrypts ring ciphertexts (a, b) under one secret key s, held in transform
// form: b + a s in one pass per prime, the inverse transform, then the
// decoding to floats divided by the scale (through the CRT over Q and P for
// ciphertexts that carry both). Its buffers serve every ciphertext; they hold
// b + a s exactly, which gives s away with the ciphertext, and are wiped when
// the decryptor goes, as are the Shoup forms of s it keeps for long runs.
class RingDecryptor {
public:
    // secretQ and secretP: s modulo Q and P in transform form, 4096 residues each.
    // They, the context and the CRT constants of its Q and P must outlive the decryptor.
    // ciphertexts: how many it is expected to decrypt; many pay for Shoup forms of s.
    RingDecryptor(const ContextImpl& context, const CrtPair& crt, const uint64_t* secretQ, const uint64_t* secretP,
                  double scale, uint64_t ciphertexts);
    RingDecryptor(const RingDecryptor&) = delete;
    RingDecryptor& operator=(const RingDecryptor&) = delete;
    ~RingDecryptor();

    // 4096 values into out in the item order of padRank (4096: coefficient
    // order); aP and bP are null for a ciphertext modulo Q alone.
    void decrypt(const uint64_t* aQ, const uint64_t* bQ, const uint64_t* aP, const uint64_t* bP, uint64_t padRank,
                 float* out);

private:
    // plain <- b + a s modulo one prime, by Shoup products once the forms are built.
    void addProduct(const uint64_t* a, const uint64_t* secret, const uint64_t* b, U64Vector& secretShoup,
                    uint64_t* plain, const BarrettConstants& k);

    const ContextImpl& context_;
    const CrtPair& crt_;
    const uint64_t* secretQ_;
    const uint64_t* secretP_;
    double inverseScale_;
    bool useShoup_;
    U64Vector secretShoupQ_;
    U64Vector secretShoupP_;
    U64Vector plainQ_;
    U64Vector plainP_;
};

} // namespace zok::detail
