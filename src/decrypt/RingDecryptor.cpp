#include "decrypt/RingDecryptor.hpp"

#include "arith/Modular.hpp"
#include "arith/PolyKernels.hpp"
#include "base/SecureWipe.hpp"

namespace zok::detail {

namespace {

// From this many ciphertexts on, the Shoup forms of s cost less than the full products they save.
constexpr uint64_t kShoupFromCiphertexts = 32;

} // namespace

RingDecryptor::RingDecryptor(const ContextImpl& context, const CrtPair& crt, const uint64_t* secretQ,
                             const uint64_t* secretP, double scale, uint64_t ciphertexts)
    : context_(context), crt_(crt), secretQ_(secretQ), secretP_(secretP), inverseScale_(1.0 / scale),
      useShoup_(ciphertexts >= kShoupFromCiphertexts), plainQ_(kDegree), plainP_(kDegree) {}

RingDecryptor::~RingDecryptor() {
    secureWipe(secretShoupQ_);
    secureWipe(secretShoupP_);
    secureWipe(plainQ_);
    secureWipe(plainP_);
}

void RingDecryptor::addProduct(const uint64_t* a, const uint64_t* secret, const uint64_t* b, U64Vector& secretShoup,
                               uint64_t* plain, const BarrettConstants& k) {
    if (!useShoup_) return poly::madMod(a, secret, b, plain, kDegree, k);
    if (secretShoup.empty()) {
        secretShoup.resize(kDegree);
        poly::shoupValues(secret, secretShoup.data(), kDegree, k);
    }
    poly::madModShoup(a, secret, secretShoup.data(), b, plain, kDegree, k.q);
}

void RingDecryptor::decrypt(const uint64_t* aQ, const uint64_t* bQ, const uint64_t* aP, const uint64_t* bP,
                            uint64_t padRank, float* out) {
    // The decoding reduces what the inverse transform of Q leaves below 2Q.
    addProduct(aQ, secretQ_, bQ, secretShoupQ_, plainQ_.data(), context_.getBarrettQ());
    context_.getNttQ().computeBackward<2>(plainQ_.data());
    if (aP == nullptr) return decodeCentred(plainQ_.data(), crt_.q0, inverseScale_, padRank, out);

    addProduct(aP, secretP_, bP, secretShoupP_, plainP_.data(), context_.getBarrettP());
    // Fully reduced, so that the multiply-add kernel serves P where the CPU has it.
    context_.getNttP().computeBackward<1>(plainP_.data());
    decodeCentred(plainQ_.data(), plainP_.data(), crt_, inverseScale_, padRank, out);
}

} // namespace zok::detail
