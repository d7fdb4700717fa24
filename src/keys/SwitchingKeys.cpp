/*
 * Builds the switching keys of a key pack from secret keys: each slot is an encryption pair (b,
 * -a) over the Q and P primes, made by genSwitchingKey or encryptUnder. The public gen* methods
 * size a VariadicKeyType and fill its slots through slot(), which views 4096 coefficients of one
 * polynomial and prime. Shared-a keys sample their a parts first, encrypt every b against them,
 * and negate the a parts only at the end. Mod-pack keys first rearrange signed coefficients of
 * several keys into one polynomial, embed it mod q and switch from it. The sampler is drawn in
 * program order, so reordering calls changes the keys a given sampler state yields.
 */
#include "keys/SwitchingKeys.hpp"
#include "query/VariadicKeyType.hpp"

#include <zok/Error.hpp>

#include <climits>
#include <memory>

namespace zok::detail {

namespace {

constexpr size_t kN = kDegree;

// At every call site poly 1 holds the a parts and poly 0 the b parts, prime 0 the Q part and prime
// 1 the P part; the offset i * 4096 fits an int because checkSlotCount ran on the slot count
// first.
span<unsigned long> slot(VariadicKeyType& key, int poly, int prime, size_t i) {
    return {key.getPolyData(poly, prime, static_cast<int>(i * kN)), kN};
}

span<const unsigned long> in(span<unsigned long> s) { return {s.data(), s.size()}; }
span<const unsigned long> in(const Poly& p) { return {p.data(), kN}; }
span<unsigned long> out(Poly& p) { return {p.data(), kN}; }

// Key vectors are sized through int counts of coefficients.
void checkSlotCount(size_t slots) {
    // INT_MAX / 4096 is 524287, so at most 524287 slots pass; 524288 slots would need the offset
    // 2^31, past an int.
    if (slots > size_t(INT_MAX) / kN) throw InvalidInputError("Too many keys: ", slots, " slots of 4096 coefficients");
}

using SignedPoly = AlignedArray<int64_t, kN>;

// a * b in Z[X]/(X^4096 + 1) with wrapping 64-bit arithmetic; skips zero coefficients of a.
void negacyclicProduct(const int64_t* a, const int64_t* b, int64_t* h) {
    // Accumulates in unsigned 64-bit so that overflow wraps instead of being undefined; the result
    // is cast back to signed.
    std::vector<uint64_t> acc(kN, 0);
    for (size_t i = 0; i < kN; ++i) {
        const uint64_t ai = static_cast<uint64_t>(a[i]);
        if (ai == 0) continue;
        for (size_t j = 0; j < kN - i; ++j) acc[i + j] += ai * static_cast<uint64_t>(b[j]);
        // X^4096 = -1, so a term past degree 4095 wraps to degree i + j - 4096 with its sign
        // flipped: for i = 1, j = 4095 the term is subtracted from coefficient 0.
        for (size_t j = kN - i; j < kN; ++j) acc[i + j - kN] -= ai * static_cast<uint64_t>(b[j]);
    }
    for (size_t k = 0; k < kN; ++k) h[k] = static_cast<int64_t>(acc[k]);
}

void requirePadRankKeys(size_t n, size_t r) {
    if (n < r) throw InvalidInputError("Mod-pack keys over several secret keys need at least ", r, " keys, got ", n);
}

} // namespace

// error_ is one heap buffer reused by every encryptUnder call, so error polynomials are not
// allocated per slot.
SwitchingKeyBuilder::SwitchingKeyBuilder(const ContextImpl& context, RandomSampler& sampler)
    : ctx_(context), sampler_(sampler), error_(std::make_unique<std::array<Poly, 2>>()) {}

void SwitchingKeyBuilder::genSwitchingKey(const SecretKeyData& s, span<const unsigned long> f, span<unsigned long> aQ,
                                          span<unsigned long> aP, span<unsigned long> bQ, span<unsigned long> bP) {
    // Draws a (Q, then P) before the error; this order fixes which sampler outputs land in which
    // array.
    sampler_.sampleUniformModQ(aQ);
    sampler_.sampleUniformModP(aP);
    sampler_.sampleGaussian(bQ, bP);
    // The error is sampled in the coefficient domain and transformed here so it can be combined
    // with a * s in the transform domain.
    ctx_.nttModQ(bQ);
    ctx_.nttModP(bP);
    ctx_.madModQ(in(aQ), in(s.qArray), bQ);
    ctx_.madModP(in(aP), in(s.pArray), bP);
    // a is negated only after b has used it, so b holds +a s while the stored a part is -a.
    ctx_.negateModQ(aQ);
    ctx_.negateModP(aP);
    // Only the Q part receives f times P mod Q; the P part stays a s + e.
    ctx_.madModQ(f, ctx_.getParam()->getPModQ(), bQ);
}

Poly SwitchingKeyBuilder::pModQConstant() const {
    // Constant polynomial P mod Q at degree 0, transformed so it can be combined with the other
    // transform-domain arrays.
    Poly constant{};
    constant[0] = ctx_.getParam()->getPModQ();
    ctx_.nttModQ(out(constant));
    return constant;
}

void SwitchingKeyBuilder::encryptUnder(span<const unsigned long> aQ, span<const unsigned long> aP,
                                       const SecretKeyData& s, span<unsigned long> outQ, span<unsigned long> outP,
                                       const Poly* carry) {
    auto& [eQ, eP] = *error_;
    sampler_.sampleGaussian(out(eQ), out(eP));
    ctx_.nttModQ(out(eQ));
    ctx_.nttModP(out(eP));
    // multModQ overwrites outQ, so whatever the slot held is discarded; with carry the Q part also
    // gains s * carry, e.g. s * P when carry is pModQConstant().
    ctx_.multModQ(aQ, in(s.qArray), outQ);
    ctx_.multModP(aP, in(s.pArray), outP);
    ctx_.addModQ(in(outQ), in(eQ), outQ);
    ctx_.addModP(in(outP), in(eP), outP);
    if (carry) ctx_.madModQ(in(s.qArray), in(*carry), outQ);
}

void SwitchingKeyBuilder::genSwitchKey(KeyPackData& pack, const SecretKeyData& sk,
                                       const std::vector<const SecretKeyData*>& keys) {
    const size_t n = keys.size();
    checkSlotCount(n);
    VariadicKeyType& key = pack.switchKeys;
    key.setSize(static_cast<int>(n * kN));
    // f = keys[i] and s = sk, so slot i encrypts P keys[i] under sk.
    for (size_t i = 0; i < n; ++i)
        genSwitchingKey(sk, in(keys[i]->qArray), slot(key, 1, 0, i), slot(key, 1, 1, i), slot(key, 0, 0, i),
                        slot(key, 0, 1, i));
}

void SwitchingKeyBuilder::genSharedASwitchKey(KeyPackData& pack, const SecretKeyData& sk,
                                              const std::vector<const SecretKeyData*>& keys) {
    const size_t n = keys.size();
    // The b part holds n * n slots and the a part n, so the larger count n * n is the one checked.
    checkSlotCount(n * n);
    pack.keyCount = static_cast<int32_t>(n);
    VariadicKeyType& key = pack.sharedASwitchKeys;
    key.matrix().setSize(static_cast<int>(n * n * kN), static_cast<int>(n * kN));
    for (size_t j = 0; j < n; ++j) {
        // Each a_j is sampled once and shared by all n encryptions of row j.
        sampler_.sampleUniformModQ(slot(key, 1, 0, j));
        sampler_.sampleUniformModP(slot(key, 1, 1, j));
    }
    const Poly pModQ = pModQConstant();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            // Row-major by j: for n = 3, row 1 column 2 is slot 5.
            const size_t t = j * n + i;
            encryptUnder(in(slot(key, 1, 0, j)), in(slot(key, 1, 1, j)), *keys[i], slot(key, 0, 0, t),
                         slot(key, 0, 1, t), nullptr);
            // On the diagonal only, P sk is added to the a_j keys[j] + e that encryptUnder wrote.
            if (i == j) ctx_.madModQ(in(sk.qArray), in(pModQ), slot(key, 0, 0, t));
        }
    // Negated after every row has used a_j; negating earlier would encrypt with -a_j.
    for (size_t j = 0; j < n; ++j) {
        ctx_.negateModQ(slot(key, 1, 0, j));
        ctx_.negateModP(slot(key, 1, 1, j));
    }
}

void SwitchingKeyBuilder::genAdditiveSharedASwitchKey(KeyPackData& pack, const SecretKeyData& sk,
                                                      const std::vector<const SecretKeyData*>& keys) {
    const size_t n = keys.size();
    // Bounds both the n slots of additiveSwitchKeys and the b slots of chain entries, at most 2n.
    checkSlotCount(2 * n + 2);
    VariadicKeyType& key = pack.additiveSwitchKeys;
    key.setSize(static_cast<int>(n * kN));
    // Roles reversed from genSwitchKey: f = sk and s = keys[i], so slot i encrypts P sk under
    // keys[i].
    for (size_t i = 0; i < n; ++i)
        genSwitchingKey(*keys[i], in(sk.qArray), slot(key, 1, 0, i), slot(key, 1, 1, i), slot(key, 0, 0, i),
                        slot(key, 0, 1, i));

    pack.keyCount = static_cast<int32_t>(n);
    pack.additiveChain.resize(n);
    for (size_t i = 0; i < n; ++i) {
        VariadicKeyType& entry = pack.additiveChain[i];
        // Entry m holds 2m + 4 b slots, two per key 0 ... m + 1, and the last entry holds only its
        // two a slots; for n = 3, entries 0, 1 and 2 get 4, 6 and 0 b slots.
        const size_t bSlots = i + 1 == n ? 0 : 2 * i + 4;
        entry.matrix().setSize(static_cast<int>(bSlots * kN), static_cast<int>(2 * kN));
        for (size_t s = 0; s < 2; ++s) {
            sampler_.sampleUniformModQ(slot(entry, 1, 0, s));
            sampler_.sampleUniformModP(slot(entry, 1, 1, s));
        }
    }

    const Poly pModQ = pModQConstant();
    for (size_t m = 0; n >= 2 && m + 2 <= n; ++m) {
        VariadicKeyType& entry = pack.additiveChain[m];
        // k is the number of keys entry m covers: slots 0 ... m + 1 use a0 and slots k ... 2m + 3
        // use a1. For m = 0, slots 0 and 1 take keys 0 and 1 under a0, slots 2 and 3 the same keys
        // under a1.
        const size_t k = m + 2;
        const auto a0Q = in(slot(entry, 1, 0, 0)), a0P = in(slot(entry, 1, 1, 0));
        const auto a1Q = in(slot(entry, 1, 0, 1)), a1P = in(slot(entry, 1, 1, 1));
        for (size_t u = 0; u <= m; ++u) {
            // Under a0 keys 0 ... m carry P s and key m + 1 does not; under a1 only key m + 1
            // carries it.
            encryptUnder(a0Q, a0P, *keys[u], slot(entry, 0, 0, u), slot(entry, 0, 1, u), &pModQ);
            encryptUnder(a1Q, a1P, *keys[u], slot(entry, 0, 0, k + u), slot(entry, 0, 1, k + u), nullptr);
        }
        encryptUnder(a0Q, a0P, *keys[m + 1], slot(entry, 0, 0, m + 1), slot(entry, 0, 1, m + 1), nullptr);
        encryptUnder(a1Q, a1P, *keys[m + 1], slot(entry, 0, 0, 2 * m + 3), slot(entry, 0, 1, 2 * m + 3), &pModQ);
    }
    // Negated after all encryptions, as in genSharedASwitchKey.
    for (VariadicKeyType& entry : pack.additiveChain) {
        ctx_.negateModQ(slot(entry, 1, 0, 0));
        ctx_.negateModQ(slot(entry, 1, 0, 1));
        ctx_.negateModP(slot(entry, 1, 1, 0));
        ctx_.negateModP(slot(entry, 1, 1, 1));
    }
}

void SwitchingKeyBuilder::genPackedModPackKeys(VariadicKeyType& target, const SecretKeyData& sk,
                                               const std::vector<const int64_t*>& packed, size_t n) {
    const size_t r = ctx_.getPadRank();
    checkSlotCount(n);
    target.setSize(static_cast<int>(n * kN));
    auto g = std::make_unique<SignedPoly>();
    auto f = std::make_unique<Poly>();
    const uint64_t q = ctx_.getParam()->getPrimeQ();
    for (size_t i = 0; i < n; ++i) {
        // Coefficient u r + t of g takes coefficient ((u + 1) r - 1 - i) mod 4096 of key t. For r
        // = 2, i = 0: g[0] and g[1] take coefficient 1 of keys 0 and 1, g[2] and g[3] their
        // coefficient 3.
        for (size_t u = 0; u < kN / r; ++u)
            for (size_t t = 0; t < r; ++t) {
                // ((u + 1) r - 1 - i) mod 4096, taken non-negative.
                const size_t from = ((u + 1) * r + kN - 1 - i % kN) % kN;
                (*g)[u * r + t] = packed[t][from];
            }
        // The signed coefficients are embedded mod q, transformed, and become f of a key switching
        // from f to sk.
        sampler_.embedding(span<long>(g->data(), kN), out(*f), q);
        ctx_.nttModQ(out(*f));
        genSwitchingKey(sk, in(*f), slot(target, 1, 0, i), slot(target, 1, 1, i), slot(target, 0, 0, i),
                        slot(target, 0, 1, i));
    }
}

void SwitchingKeyBuilder::genSharedAModPackKey(KeyPackData& pack, const SecretKeyData& sk,
                                               const std::vector<const SecretKeyData*>& keys) {
    const size_t r = ctx_.getPadRank();
    // Makes keys[0] ... keys[r - 1] exist; only those r feed the packing, while keys.size() sets
    // how many keys are built.
    requirePadRankKeys(keys.size(), r);
    std::vector<const int64_t*> packed(r);
    for (size_t t = 0; t < r; ++t) packed[t] = keys[t]->coeffs.data();
    pack.sharedAModPackFlag = true;
    genPackedModPackKeys(pack.sharedAModPackKeys, sk, packed, keys.size());
}

void SwitchingKeyBuilder::genCCSharedAModPackKey(KeyPackData& pack, const SecretKeyData& sk,
                                                 const std::vector<const SecretKeyData*>& keys) {
    const size_t r = ctx_.getPadRank();
    requirePadRankKeys(keys.size(), r);
    // One product per packed key, kept alive until genPackedModPackKeys has read them through
    // packed.
    std::vector<SignedPoly, AlignedAllocator<SignedPoly, 256>> products(r);
    std::vector<const int64_t*> packed(r);
    for (size_t t = 0; t < r; ++t) {
        negacyclicProduct(sk.coeffs.data(), keys[t]->coeffs.data(), products[t].data());
        packed[t] = products[t].data();
    }
    pack.ccSharedAModPackFlag = true;
    genPackedModPackKeys(pack.ccSharedAModPackKeys, sk, packed, keys.size());
}

} // namespace zok::detail
