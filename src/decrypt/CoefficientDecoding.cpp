#include "decrypt/CoefficientDecoding.hpp"

#include "arith/Modular.hpp"
#include "decrypt/CentredFloats.hpp"
#include "decrypt/ScoreOrder.hpp"

#include <bit>

namespace zok::detail {

double toDouble(u128 x) {
    const auto hi = static_cast<u64>(x >> 64), lo = static_cast<u64>(x);
    if (hi == 0) return static_cast<double>(lo);
    // The top 64 bits with a sticky bit for those shifted out round as x does;
    // the scaling by 2^shift is exact.
    const int shift = 64 - std::countl_zero(hi);
    const u64 top = static_cast<u64>(x >> shift) | static_cast<u64>((lo << (64 - shift)) != 0);
    return static_cast<double>(top) * std::bit_cast<double>(static_cast<u64>(1023 + shift) << 52);
}

CrtPair::CrtPair(uint64_t first, uint64_t second)
    : q0(first), q1(second), q1InverseMod0(invModPrime(second % first, first)),
      q1InverseMod0Shoup(shoupPrecompute(q1InverseMod0, first)), q0InverseMod1(invModPrime(first % second, second)),
      q0InverseMod1Shoup(shoupPrecompute(q0InverseMod1, second)) {}

void decodeCentred(const uint64_t* v, uint64_t q, double inverseScale, uint64_t padRank, float* out) {
    if (padRank == kDegree) return centredFloats(v, q, inverseScale, out, kDegree);
    // In coefficient order first, where the vector kernels run, then moved to item order.
    alignas(64) float coefficients[kDegree];
    centredFloats(v, q, inverseScale, coefficients, kDegree);
    forEachInItemOrder(padRank, [&](uint64_t i, uint64_t j) { out[i] = coefficients[j]; });
}

void decodeCentred(const uint64_t* v0, const uint64_t* v1, const CrtPair& crt, double inverseScale, uint64_t padRank,
                   float* out) {
    const u128 modulus = static_cast<u128>(crt.q0) * crt.q1;
    const u128 half = modulus / 2;
    forEachInItemOrder(padRank, [=, &crt](uint64_t i, uint64_t j) {
        // x = q1 (v0 q1^-1 mod q0) + q0 (v1 q0^-1 mod q1) is the value up to one modulus.
        const u64 r0 = shoupMul(v0[j], crt.q1InverseMod0, crt.q1InverseMod0Shoup, crt.q0);
        const u64 r1 = shoupMul(v1[j], crt.q0InverseMod1, crt.q0InverseMod1Shoup, crt.q1);
        u128 x = static_cast<u128>(crt.q0) * r1 + static_cast<u128>(crt.q1) * r0;
        if (x >= modulus) x -= modulus;
        // The magnitude converted, then the sign set: no branch on the sign.
        const bool negative = x > half;
        const double magnitude = toDouble(negative ? modulus - x : x);
        const double centred = std::bit_cast<double>(std::bit_cast<u64>(magnitude) | u64{negative} << 63);
        out[i] = static_cast<float>(centred * inverseScale);
    });
}

} // namespace zok::detail
