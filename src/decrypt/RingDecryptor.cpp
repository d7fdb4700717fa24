#include "decrypt/RingDecryptor.hpp"

#include "arith/PolyKernels.hpp"
#include "base/SecureWipe.hpp"

namespace zok::detail {

RingDecryptor::RingDecryptor(const ContextImpl& context, const CrtPair& crt, const uint64_t* secretQ,
                             const uint64_t* secretP, double scale)
    : context_(context), crt_(crt), secretQ_(secretQ), secretP_(secretP), inverseScale_(1.0 / scale), plainQ_(kDegree),
      plainP_(kDegree) {}

RingDecryptor::~RingDecryptor() {
    secureWipe(plainQ_);
    secureWipe(plainP_);
}

void RingDecryptor::decrypt(const uint64_t* aQ, const uint64_t* bQ, const uint64_t* aP, const uint64_t* bP,
                            uint64_t padRank, float* out) {
    // The decoding reduces what the inverse transform of Q leaves below 2Q.
    poly::madMod(aQ, secretQ_, bQ, plainQ_.data(), kDegree, context_.getBarrettQ());
    context_.getNttQ().computeBackward<2>(plainQ_.data());
    if (aP == nullptr) return decodeCentred(plainQ_.data(), crt_.q0, inverseScale_, padRank, out);

    poly::madMod(aP, secretP_, bP, plainP_.data(), kDegree, context_.getBarrettP());
    // Fully reduced, so that the multiply-add kernel serves P where the CPU has it.
    context_.getNttP().computeBackward<1>(plainP_.data());
    decodeCentred(plainQ_.data(), plainP_.data(), crt_, inverseScale_, padRank, out);
}

} // namespace zok::detail
