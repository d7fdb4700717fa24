/*
 * Implements one context's polynomial samplers on a single SHAKE256 generator that is seeded once
 * in the constructor. Every draw then consumes the shared stream in call order, so reordering
 * calls changes the results. getRandomBits keeps a 64-bit buffer of leftover bits that
 * sampleUniform, sampleZO and rejSamplingMod share. sampleHWT, sampleGaussian,
 * getCenteredBinomialError and 64-bit requests read the generator directly and leave that buffer
 * untouched. Signed values become residues through represent, and the primes are fetched from the
 * context's parameters on each call.
 */
#include "random/Sampler.hpp"

#include "base/SecureWipe.hpp"

#include "core/ContextImpl.hpp"

#include <zok/Error.hpp>

#include <algorithm>
#include <bit>
#include <new>
#include <random>

namespace zok::detail {

namespace {

constexpr size_t kSeedBytes = 64;
constexpr int kSecretWeight = 2730;
constexpr size_t kErrorEta = 21;

// 16 draws of the random device opened with "default", each stored little-endian.
std::vector<unsigned char> deviceSeed() {
    std::random_device device("default");
    std::vector<unsigned char> seed(kSeedBytes);
    for (size_t i = 0; i < kSeedBytes; i += 4) {
        const uint32_t word = device();
        for (size_t b = 0; b < 4; ++b) seed[i + b] = static_cast<unsigned char>(word >> (8 * b));
    }
    return seed;
}

std::shared_ptr<alea_state> makeGenerator(std::optional<std::vector<unsigned char>>& seed) {
    // With no caller seed, the device fills the optional in place, so it is wiped below like a
    // caller's seed.
    if (!seed) seed = deviceSeed();
    const size_t bytes = seed->size();
    alea_state* state = bytes < kSeedBytes ? nullptr : alea_init(seed->data(), ALEA_ALGORITHM_SHAKE256);
    // The bytes are wiped before either throw, so a refused seed does not stay in memory.
    zok::detail::secureWipe(seed->data(), bytes);
    if (bytes < kSeedBytes) throw InvalidInputError("Seed must be at least ", kSeedBytes, " bytes, got ", bytes);
    if (state == nullptr) throw std::bad_alloc();
    // Should the owner's allocation fail, shared_ptr releases the state itself.
    return std::shared_ptr<alea_state>(state, alea_free);
}

const Context& requireContext(const Context& context) {
    // context_ is declared before generator_, so a null context throws before the random device is
    // read.
    if (!context) throw InvalidInputError("Sampler needs a context");
    return context;
}

template <typename T>
void requireDegree(span<T> s, uint64_t count = kDegree) {
    // A null span is refused even when count is 0. The span may be longer than count, and only the
    // first count entries are used.
    if (s.data() == nullptr || s.size() < count)
        throw InvalidInputError("Polynomial needs ", count, " coefficients, got ", s.size());
}

// The signed small value c as its representative mod modulus.
uint64_t represent(int64_t c, uint64_t modulus) {
    // c >> 63 is all ones only for negative c, which adds the modulus. For example, c = -1 gives
    // modulus - 1, and c = 3 stays 3.
    return static_cast<uint64_t>(c) + (modulus & static_cast<uint64_t>(c >> 63));
}

} // namespace

RandomSampler::RandomSampler(const Context& context) : RandomSampler(context, std::nullopt) {}

RandomSampler::RandomSampler(const Context& context, std::optional<std::vector<unsigned char>> seed)
    : context_(requireContext(context)), generator_(makeGenerator(seed)) {}

void RandomSampler::sampleHWT(span<long> out) {
    requireDegree(out);
    // Exactly kDegree entries are written whatever out.size() is, and any non-OK status is
    // reported as bad_alloc.
    if (alea_sample_hwt_int64_array(generator_.get(), out.data(), kDegree, kSecretWeight) != ALEA_OK)
        throw std::bad_alloc();
}

void RandomSampler::sampleGaussian(span<unsigned long> q, std::optional<span<unsigned long>> p) {
    requireDegree(q);
    if (p) requireDegree(*p);
    const uint64_t primeQ = context_->getParam()->getPrimeQ();
    const uint64_t primeP = context_->getParam()->getPrimeP();
    unsigned long* const qOut = q.data();
    unsigned long* const pOut = p ? p->data() : nullptr;
    // Drawn in chunks: the stream use equals one draw per coefficient.
    constexpr size_t kChunk = 256;
    int64_t errors[kChunk];
    for (size_t start = 0; start < kDegree; start += kChunk) {
        // The loop steps by kChunk, so it covers kDegree exactly only when kDegree is a multiple
        // of 256.
        alea_sample_cbd_int64_array(generator_.get(), errors, kChunk, kErrorEta);
        for (size_t i = 0; i < kChunk; ++i) qOut[start + i] = represent(errors[i], primeQ);
        if (pOut != nullptr)
            for (size_t i = 0; i < kChunk; ++i) pOut[start + i] = represent(errors[i], primeP);
    }
}

void RandomSampler::sampleUniformModQ(span<unsigned long> out) {
    sampleUniform(out, context_->getParam()->getPrimeQ());
}

void RandomSampler::sampleUniformModP(span<unsigned long> out) {
    sampleUniform(out, context_->getParam()->getPrimeP());
}

// Draws of the modulus' bit length until one falls below it; no reduction.
void RandomSampler::sampleUniform(span<unsigned long> out, uint64_t modulus) {
    requireDegree(out);
    // Taking bits from the modulus width accepts each draw with probability above 1/2. For
    // example, a 41-bit modulus uses 41-bit draws.
    const unsigned long bits = static_cast<unsigned long>(std::bit_width(modulus));
    for (size_t i = 0; i < kDegree; ++i) {
        do out[i] = getRandomBits(bits);
        while (out[i] >= modulus);
    }
}

void RandomSampler::sampleZO(span<unsigned long> q, std::optional<span<unsigned long>> p) {
    requireDegree(q);
    if (p) requireDegree(*p);
    const uint64_t primeQ = context_->getParam()->getPrimeQ();
    const uint64_t primeP = context_->getParam()->getPrimeP();
    for (size_t i = 0; i < kDegree; ++i) {
        // Two single bits are drawn per coefficient, sign first, and the sign is drawn even when
        // the value is zero.
        const uint64_t sign = getRandomBits(1);
        const uint64_t nonzero = getRandomBits(1);
        const int64_t value = nonzero == 0 ? 0 : (sign == 1 ? 1 : -1);
        q[i] = represent(value, primeQ);
        if (p) (*p)[i] = represent(value, primeP);
    }
}

unsigned long RandomSampler::getRandomBits(unsigned long k) {
    if (k == 0 || k > 64) throw InvalidInputError("Bit count must lie in 1 .. 64, got ", k);
    // 64-bit requests bypass the buffer because shifting by 64 would be undefined.
    if (k == 64) return alea_get_random_uint64(generator_.get());
    if (bitCount_ >= k) {
        const uint64_t bits = bitBuffer_ & ((uint64_t{1} << k) - 1);
        bitBuffer_ >>= k;
        bitCount_ -= k;
        return bits;
    }
    // The buffered bits become the high part; the rest comes from a fresh word.
    const uint64_t missing = k - bitCount_;
    const uint64_t word = alea_get_random_uint64(generator_.get());
    // For example, with 3 bits buffered and k = 5, missing is 2: the result is buffer << 2 OR the
    // low 2 bits of word, and 62 bits of the word remain buffered.
    const uint64_t bits = (bitBuffer_ << missing) | (word & ((uint64_t{1} << missing) - 1));
    bitBuffer_ = word >> missing;
    bitCount_ = 64 - missing;
    return bits;
}

long RandomSampler::getCenteredBinomialError() {
    int64_t error;
    alea_sample_cbd_int64_array(generator_.get(), &error, 1, kErrorEta);
    return error;
}

void RandomSampler::rejSamplingMod(span<int> out) {
    // One index is drawn for each s from kDegree - 1 down to 1, which is kDegree - 1 entries.
    requireDegree(out, kDegree - 1);
    size_t slot = 0;
    for (uint64_t s = kDegree - 1; s >= 1; --s) {
        const uint64_t threshold = kDegree % s;
        uint64_t m;
        // The 12-bit draw times s keeps its high part m >> 12 in [0, s - 1]. Rejecting low parts
        // below 4096 mod s makes that part uniform, and the low-part mask and the shift both
        // assume kDegree = 4096.
        do m = getRandomBits(12) * s;
        while ((m & (kDegree - 1)) < threshold);
        out[slot++] = static_cast<int>(m >> 12);
    }
}

void RandomSampler::noSampleHWT(span<long> out) {
    requireDegree(out);
    std::fill(out.begin(), out.begin() + kDegree, 0L);
    // Since 7 is odd, the positions 7i mod kDegree differ for i < kDegree. For example, i = 0 sets
    // out[0] to -1 and i = 1 sets out[7] to +1. The values stay signed.
    for (uint64_t i = 0; i < context_->getParam()->getHW(); ++i) out[(7 * i) % kDegree] = i % 2 == 1 ? 1 : -1;
}

void RandomSampler::embedding(span<long> in, span<unsigned long> out, unsigned long modulus) {
    requireDegree(in);
    requireDegree(out);
    // Only the first kDegree entries are converted, whatever the span lengths are.
    for (size_t j = 0; j < kDegree; ++j) out[j] = represent(in[j], modulus);
}

} // namespace zok::detail
