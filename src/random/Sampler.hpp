#pragma once

#include <zok/Context.hpp>
#include <zok/Span.hpp>
#include <zok/alea.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zok::detail {

// Draws the secret, error and uniform polynomials of one context from a SHAKE256 stream
// seeded once at construction; the same seed and the same calls give the same draws.
// Every polynomial has 4096 coefficients; shorter output spans, like a null context, are
// refused with InvalidInputError.
class RandomSampler {
public:
    // Seeded with 64 bytes from the system random device.
    explicit RandomSampler(const Context& context);
    // Seeded with the first 64 bytes of seed (shorter seeds are refused with
    // InvalidInputError), or from the random device when it is empty.
    RandomSampler(const Context& context, std::optional<std::vector<unsigned char>> seed);

    // Ternary secret of exactly 2730 nonzero coefficients, signed and not reduced.
    void sampleHWT(span<long> out);
    // Centred binomial error (eta 21) mod Q, and the same error mod P when p is given.
    void sampleGaussian(span<unsigned long> q, std::optional<span<unsigned long>> p);
    void sampleUniformModQ(span<unsigned long> out);
    void sampleUniformModP(span<unsigned long> out);
    // 0 with probability 1/2, +1 and -1 with 1/4 each; mod Q, and mod P when p is given.
    void sampleZO(span<unsigned long> q, std::optional<span<unsigned long>> p);
    // k fresh random bits, 1 <= k <= 64 (InvalidInputError otherwise); leftover bits of
    // a word are kept for the next call.
    unsigned long getRandomBits(unsigned long k);
    long getCenteredBinomialError();
    // 4095 indices, index k uniform in [0, 4094 - k].
    void rejSamplingMod(span<int> out);
    // Fixed ternary pattern of the context's Hamming weight; no randomness.
    void noSampleHWT(span<long> out);
    // out[j] = in[j] for in[j] >= 0, else in[j] + modulus.
    void embedding(span<long> in, span<unsigned long> out, unsigned long modulus);

private:
    void sampleUniform(span<unsigned long> out, uint64_t modulus);

    Context context_;
    std::shared_ptr<alea_state> generator_;
    uint64_t bitBuffer_ = 0; // unused random bits, in the low bitCount_ bits
    uint64_t bitCount_ = 0;
};

} // namespace zok::detail
