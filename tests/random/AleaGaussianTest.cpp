// The Gaussian sampler's polynomial path against the C library path it stands in for:
// every value equal, for whole sampler calls over many seeds and sizes and for words
// chosen next to rounding boundaries, where the library path must take over.
#include "AleaFixture.hpp"

#include "random/alea-gaussian.hpp"

#include <cmath>
#include <random>
#include <vector>

namespace zok::test {
namespace {

using detail::alea_gaussian::exactPair;
using detail::alea_gaussian::pairs;

// The sampler's values for count values, computed pair by pair through the library path
// from a second generator on the same seed; its stream is left where the sampler's must be.
template <class T>
std::vector<T> exactValues(alea_state* twin, size_t count, double sigma) {
    std::vector<T> out(count);
    for (size_t i = 0; i < count; i += 2) exactPair(alea_get_random_uint64(twin), sigma, out.data() + i);
    return out;
}

template <class T>
int sample(alea_state* alea, T* dst, size_t count, double sigma) {
    if constexpr (sizeof(T) == 4)
        return alea_sample_gaussian_int32_array(alea, dst, count, sigma);
    else
        return alea_sample_gaussian_int64_array(alea, dst, count, sigma);
}

template <class T>
void expectSamplerMatchesLibraryPath(double sigma, const std::vector<size_t>& counts, int seeds) {
    for (int seed = 0; seed < seeds; ++seed) {
        Bytes seedBytes = patternBytes(64, static_cast<uint8_t>(seed));
        seedBytes[63] = static_cast<uint8_t>(seed >> 8);
        AleaPtr alea(alea_init(seedBytes.data(), ALEA_ALGORITHM_SHAKE256));
        AleaPtr twin(alea_init(seedBytes.data(), ALEA_ALGORITHM_SHAKE256));
        for (const size_t count : counts) {
            std::vector<T> fast(count);
            ASSERT_EQ(sample(alea.get(), fast.data(), count, sigma), ALEA_OK);
            ASSERT_EQ(fast, exactValues<T>(twin.get(), count, sigma))
                << "sigma " << sigma << ", seed " << seed << ", count " << count;
        }
        EXPECT_EQ(alea_get_random_uint64(alea.get()), alea_get_random_uint64(twin.get()));
    }
}

TEST(AleaGaussianPaths, SamplerEqualsTheLibraryPathOverManySeedsAndSizes) {
    // Sizes around the sampler's chunk of 128 pairs and the kernel's block of 64.
    const std::vector<size_t> counts = {2, 4096, 126, 128, 130, 254, 256, 258, 4, 510, 8190};
    expectSamplerMatchesLibraryPath<int64_t>(3.2, counts, 1000);
    expectSamplerMatchesLibraryPath<int32_t>(3.2, counts, 200);
    // Down to no spread, and up to radii where most values need the library path.
    for (const double sigma : {0.0, 0.3, 1.0, 19.25, 1000.0, 0x1p21, 1e8}) {
        expectSamplerMatchesLibraryPath<int64_t>(sigma, {4096, 6}, 40);
        expectSamplerMatchesLibraryPath<int32_t>(sigma, {4096, 6}, 10);
    }
}

TEST(AleaGaussianPaths, RandomWordsAgreeAndFewAreRecomputed) {
    std::mt19937_64 gen(7);
    std::vector<uint64_t> words(1 << 20);
    for (uint64_t& w : words) w = gen();
    // The extreme radii: lo = 0 (u = 2^-32) and lo = 2^32 - 1 (u = 1), at every quarter turn.
    for (const uint64_t hi : {0ull, 1ull << 30, 1ull << 31, 3ull << 30, 0xFFFFFFFFull, 0x1FFFFFFFull, 0x20000000ull}) {
        words.push_back(hi << 32);
        words.push_back(hi << 32 | 0xFFFFFFFFull);
    }
    std::vector<int64_t> fast(2 * words.size());
    const size_t recomputed = pairs(words.data(), words.size(), 3.2, fast.data());
    std::vector<int64_t> exact(2 * words.size());
    for (size_t i = 0; i < words.size(); ++i) exactPair(words[i], 3.2, exact.data() + 2 * i);
    EXPECT_EQ(fast, exact);
    EXPECT_LT(recomputed, 10u);
}

// Words whose radius, at angle 0 or pi, lies within a quarter of the polynomial path's
// tolerance of k + 1/2: that path cannot decide them and must hand them to the library path.
std::vector<uint64_t> boundaryWords(double sigma) {
    std::vector<uint64_t> words;
    for (double boundary = 0.5; boundary < 15; boundary += 1) {
        const double u = std::exp(-0.5 * (boundary / sigma) * (boundary / sigma));
        const auto centre = static_cast<int64_t>(u * 0x1p32) - 1;
        int64_t best = centre;
        double bestDistance = 1;
        for (int64_t lo = centre - 300; lo <= centre + 300; ++lo) {
            if (lo < 0 || lo > 0xFFFFFFFF) continue;
            const double rho = std::sqrt(-2.0 * std::log((static_cast<double>(lo) + 1.0) * 0x1p-32)) * sigma;
            if (std::fabs(rho - boundary) < bestDistance) {
                bestDistance = std::fabs(rho - boundary);
                best = lo;
            }
        }
        if (bestDistance > boundary * 0x1p-26) continue; // radii too far apart here
        for (const uint64_t hi : {0ull, 1ull << 31}) words.push_back(hi << 32 | static_cast<uint64_t>(best));
    }
    return words;
}

TEST(AleaGaussianPaths, ValuesNextToRoundingBoundariesTakeTheLibraryPath) {
    for (const double sigma : {3.2, 1.7}) {
        const std::vector<uint64_t> words = boundaryWords(sigma);
        ASSERT_GE(words.size(), 8u) << sigma;
        std::vector<int64_t> fast(2 * words.size());
        std::vector<int32_t> narrow(2 * words.size());
        EXPECT_EQ(pairs(words.data(), words.size(), sigma, fast.data()), words.size());
        EXPECT_EQ(pairs(words.data(), words.size(), sigma, narrow.data()), words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            int64_t exact[2];
            exactPair(words[i], sigma, exact);
            EXPECT_EQ(fast[2 * i], exact[0]) << i;
            EXPECT_EQ(fast[2 * i + 1], exact[1]) << i;
            EXPECT_EQ(narrow[2 * i], exact[0]) << i;
        }
    }
}

} // namespace
} // namespace zok::test
