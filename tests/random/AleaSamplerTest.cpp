/*
 * Checks the alea samplers value by value against the reference SHAKE stream held by SeededStream,
 * and uses continuesAt after each call to pin how many stream bytes it took. HWT draws indices by
 * 30-bit rejection and then one sign byte per coefficient. CBD values are differences of popcounts
 * over stream bytes, and Gaussian values come from one Box-Muller word per pair. Statistical tests
 * bound range and spread over large samples, and refusal tests require ALEA_ERR_INVALID_ARG with
 * the output and the stream left untouched.
 */
#include "AleaFixture.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace zok::test {
namespace {

// With n = 4096 and h = 2730, exactly 1366 coefficients must be zero. The 9s put in first show
// that every entry is overwritten. More than 1000 entries of -1, out of about 1365 with even
// signs, show that both signs occur.
TEST(AleaHwt, FullSizeHasExactWeightAndNonzeroLastCoefficient) {
    for (const uint8_t seed : {1, 2, 3}) {
        SeededStream s(seed);
        std::vector<int64_t> v(4096, 9);
        ASSERT_EQ(alea_sample_hwt_int64_array(s.alea.get(), v.data(), v.size(), 2730), ALEA_OK);
        EXPECT_EQ(std::count(v.begin(), v.end(), 0), 1366);
        EXPECT_EQ(std::count(v.begin(), v.end(), 1) + std::count(v.begin(), v.end(), -1), 2730);
        EXPECT_NE(v.back(), 0);
        EXPECT_GT(std::count(v.begin(), v.end(), -1), 1000);
    }
}

// Stream bytes that the index draws of HWT(4096) take from the reference: 4 per attempt,
// an attempt rejected while the low 30 bits of x * s fall below 2^30 mod s.
size_t hwtIndexBytes(const SeededStream& ref, size_t& rejections) {
    // Draws use the low 30 bits of each little-endian 32-bit word, matching the 2^30 in the
    // rejection threshold.
    constexpr uint64_t kMask30 = (1u << 30) - 1;
    size_t offset = 0;
    rejections = 0;
    // One index draw for each range size s from 4095 down to 1, so 4096 coefficients need 4095
    // draws; with no rejection the result is 4 * 4095 = 16380 bytes.
    for (uint64_t s = 4095; s >= 1; --s) {
        // Threshold example: for s = 4095, 2^30 mod 4095 is 64 because 2^12 is 1 mod 4095, so only
        // products whose low 30 bits fall below 64 reject; for s = 3 the threshold is 1.
        while (((ref.referenceWord<uint32_t>(offset) & kMask30) * s & kMask30) < (kMask30 + 1) % s) {
            offset += 4;
            ++rejections;
        }
        offset += 4;
    }
    return offset;
}

// The index part's length comes from the reference alone and depends only on rejections, so the
// same continuesAt offset must hold for weights 0, 1, 2730 and 4096.
TEST(AleaHwt, StreamUseCountsRejectionsAndNotTheWeight) {
    // A seed whose index draws include a rejection (about one seed in 130).
    Bytes seed = patternBytes(64, 12);
    size_t rejections = 0, indexBytes = 0;
    // Varies the first two seed bytes until the model sees a rejection, giving up after 3000
    // candidates; the assert below then stops the test.
    for (uint16_t i = 0; i < 3000 && rejections == 0; ++i) {
        seed[0] = static_cast<uint8_t>(i);
        seed[1] = static_cast<uint8_t>(i >> 8);
        indexBytes = hwtIndexBytes(SeededStream(seed, ALEA_ALGORITHM_SHAKE256, 1 << 15), rejections);
    }
    ASSERT_GT(rejections, 0u);
    std::vector<int32_t> v(4096);
    // h = 0 and h = 4096 are the edges, with all zeros or no zeros, yet stream use stays the same.
    for (const int h : {0, 1, 2730, 4096}) {
        SeededStream s(seed, ALEA_ALGORITHM_SHAKE256, 1 << 15);
        ASSERT_EQ(alea_sample_hwt_int32_array(s.alea.get(), v.data(), v.size(), h), ALEA_OK);
        EXPECT_EQ(std::count(v.begin(), v.end(), 0), 4096 - h);
        // Then exactly one sign byte per coefficient.
        EXPECT_TRUE(s.continuesAt(indexBytes + 4096)) << "h " << h;
    }
}

TEST(AleaHwt, SmallCountsFollowTheStream) {
    // n = 3: draws in [0, 1] and [0, 0] never reject (2^30 mod 2 = 2^30 mod 1 = 0), so
    // the words are stream bytes 0-7 and the signs bytes 8-10. The first index is bit
    // 29 of word 0; with h = 2 it decides whether coefficient 0 or 1 is the zero.
    for (const uint8_t seed : {1, 2, 3, 4, 5, 6}) {
        SeededStream s(seed);
        std::vector<int32_t> v(3);
        ASSERT_EQ(alea_sample_hwt_int32_array(s.alea.get(), v.data(), 3, 2), ALEA_OK);
        const auto sign = [&](size_t k) { return (s.reference[8 + k] & 1) != 0 ? -1 : 1; };
        const bool firstIsZero = ((s.referenceWord<uint32_t>(0) >> 29) & 1) == 0;
        const std::vector<int32_t> expected =
            firstIsZero ? std::vector<int32_t>{0, sign(1), sign(2)} : std::vector<int32_t>{sign(0), 0, sign(2)};
        EXPECT_EQ(v, expected) << "seed " << int{seed};
        // Bytes 0-7 hold the two index words and bytes 8-10 the three sign bytes.
        EXPECT_TRUE(s.continuesAt(11));
    }
    // Both calls share one generator. n = 2 takes one index word (bytes 0-3, range [0, 0]) and
    // sign bytes 4 and 5, but only byte 5 shows because coefficient 0 is the zero. n = 1 then
    // takes byte 6.
    for (const uint8_t seed : {1, 2, 3, 4}) {
        // n = 2, h = 1: always (0, +-1), sign from byte 5.
        SeededStream s(seed);
        int64_t v[2];
        ASSERT_EQ(alea_sample_hwt_int64_array(s.alea.get(), v, 2, 1), ALEA_OK);
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(v[1], (s.reference[5] & 1) != 0 ? -1 : 1);
        // n = 1: no index draw, one sign byte.
        ASSERT_EQ(alea_sample_hwt_int64_array(s.alea.get(), v, 1, 1), ALEA_OK);
        EXPECT_EQ(v[0], (s.reference[6] & 1) != 0 ? -1 : 1);
        EXPECT_TRUE(s.continuesAt(7));
    }
}

// The cases are an empty vector, a negative weight, a weight above n, and a length of 2^30 + 1.
// The last length exceeds the 8-entry buffer, so it must be refused before anything is written.
TEST(AleaHwt, OutOfContractArgumentsAreRefusedUntouched) {
    struct Case {
        size_t n;
        int h;
    };
    SeededStream s(3);
    std::vector<int32_t> v(8, 5);
    for (const Case c : {Case{0, 0}, Case{4, -1}, Case{4, 5}, Case{(size_t{1} << 30) + 1, 1}}) {
        EXPECT_EQ(alea_sample_hwt_int32_array(s.alea.get(), v.data(), c.n, c.h), ALEA_ERR_INVALID_ARG)
            << c.n << ", " << c.h;
    }
    EXPECT_EQ(alea_sample_hwt_int32_array(s.alea.get(), nullptr, 4, 1), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(v, std::vector<int32_t>(8, 5));
    EXPECT_TRUE(s.continuesAt(0));
}

// Each value takes 2 * half bytes: the popcount of the low eta bits of the first half, read
// little-endian, minus that of the second half. For eta = 9, half = 2, so coefficient i uses bytes
// 4i to 4i + 3 and the top 7 bits of each half are ignored.
TEST(AleaCbd, ValuesAreBitCountDifferencesOfStreamBytes) {
    for (const size_t eta : {1, 8, 9, 21, 63}) {
        SeededStream s(static_cast<uint8_t>(eta));
        std::vector<int64_t> wide(300);
        ASSERT_EQ(alea_sample_cbd_int64_array(s.alea.get(), wide.data(), wide.size(), eta), ALEA_OK);
        const size_t half = (eta + 7) / 8;
        const uint64_t mask = (1ULL << eta) - 1;
        const auto bits = [&](size_t offset) {
            uint64_t x = 0;
            // Builds the little-endian integer from half bytes, shifting the highest byte in
            // first.
            for (size_t i = half; i-- > 0;) x = (x << 8) | s.reference.at(offset + i);
            return std::popcount(x & mask);
        };
        for (size_t i = 0; i < wide.size(); ++i) {
            ASSERT_EQ(wide[i], bits(2 * half * i) - bits(2 * half * i + half)) << "eta " << eta << ", " << i;
        }
        EXPECT_TRUE(s.continuesAt(2 * half * wide.size()));

        // A fresh generator on the same seed must give the int32 sampler the same values as the
        // int64 one.
        SeededStream again(static_cast<uint8_t>(eta));
        std::vector<int32_t> narrow(wide.size());
        ASSERT_EQ(alea_sample_cbd_int32_array(again.alea.get(), narrow.data(), narrow.size(), eta), ALEA_OK);
        EXPECT_TRUE(std::equal(narrow.begin(), narrow.end(), wide.begin()));
    }
}

// CBD(21) is a difference of two 21-bit popcounts, so values lie in [-21, 21] with mean 0 and
// variance 21 / 2 = 10.5.
TEST(AleaCbd, Eta21StaysInRangeWithVarianceNearHalfEta) {
    SeededStream s(21);
    std::vector<int32_t> v(1 << 16);
    ASSERT_EQ(alea_sample_cbd_int32_array(s.alea.get(), v.data(), v.size(), 21), ALEA_OK);
    double sum = 0, squares = 0;
    for (const int32_t x : v) {
        ASSERT_LE(std::abs(x), 21);
        sum += x;
        squares += double{1} * x * x;
    }
    EXPECT_NEAR(sum / v.size(), 0.0, 0.05);
    EXPECT_NEAR(squares / v.size(), 10.5, 0.3);
}

// 0 and 64 are the first values outside 1..63; nothing is written and no stream bytes are taken.
TEST(AleaCbd, EtaOutsideOneToSixtyThreeIsRefused) {
    SeededStream s(3);
    std::vector<int64_t> v(4, 5);
    for (const size_t eta : {0, 64, 1000}) {
        EXPECT_EQ(alea_sample_cbd_int64_array(s.alea.get(), v.data(), v.size(), eta), ALEA_ERR_INVALID_ARG);
    }
    EXPECT_EQ(v, std::vector<int64_t>(4, 5));
    EXPECT_TRUE(s.continuesAt(0));
}

// Box-Muller uses one 64-bit word per pair. The low 32 bits plus 1, scaled by 2^-32, give a radius
// input in (0, 1], so log never sees zero. The high 32 bits give an angle in [0, 2pi). The pair
// starting at value i reads the word at byte 4 * i, and 64 values take 32 words.
TEST(AleaGaussian, PairsComeFromOneWordEach) {
    SeededStream s(30);
    std::vector<int64_t> wide(64);
    ASSERT_EQ(alea_sample_gaussian_int64_array(s.alea.get(), wide.data(), wide.size(), 3.2), ALEA_OK);
    for (size_t i = 0; i < wide.size(); i += 2) {
        const uint64_t r = s.referenceWord<uint64_t>(4 * i);
        const double rho = std::sqrt(-2.0 * std::log((double(r & 0xFFFFFFFF) + 1.0) * 0x1p-32)) * 3.2;
        const double theta = double(r >> 32) * 0x1p-32 * 6.283185307179586;
        EXPECT_EQ(wide[i], std::llround(rho * std::cos(theta))) << i;
        EXPECT_EQ(wide[i + 1], std::llround(rho * std::sin(theta))) << i;
    }
    EXPECT_TRUE(s.continuesAt(8 * 32));

    SeededStream again(30);
    std::vector<int32_t> narrow(wide.size());
    ASSERT_EQ(alea_sample_gaussian_int32_array(again.alea.get(), narrow.data(), narrow.size(), 3.2), ALEA_OK);
    EXPECT_TRUE(std::equal(narrow.begin(), narrow.end(), wide.begin()));
}

TEST(AleaGaussian, Sigma3Point2IsBoundedWithMatchingSpread) {
    SeededStream s(31);
    std::vector<int32_t> v(1 << 17);
    ASSERT_EQ(alea_sample_gaussian_int32_array(s.alea.get(), v.data(), v.size(), 3.2), ALEA_OK);
    double squares = 0;
    for (const int32_t x : v) {
        ASSERT_LE(std::abs(x), 21);
        squares += double{1} * x * x;
    }
    // Rounding adds 1/12 to the variance.
    EXPECT_NEAR(squares / v.size(), 3.2 * 3.2 + 1.0 / 12, 0.15);
}

// Odd counts are refused, as values come in cos/sin pairs. 1e9 is refused while the digest test
// accepts 1e6, so the upper limit on sigma lies between them.
TEST(AleaGaussian, OddCountAndUnusableSigmaAreRefused) {
    SeededStream s(3);
    std::vector<int32_t> v(5, 5);
    EXPECT_EQ(alea_sample_gaussian_int32_array(s.alea.get(), v.data(), 5, 3.2), ALEA_ERR_INVALID_ARG);
    for (const double sigma : {-1.0, double{NAN}, double{INFINITY}, 1e9}) {
        EXPECT_EQ(alea_sample_gaussian_int32_array(s.alea.get(), v.data(), 4, sigma), ALEA_ERR_INVALID_ARG) << sigma;
    }
    EXPECT_EQ(v, std::vector<int32_t>(5, 5));
    EXPECT_TRUE(s.continuesAt(0));
}

} // namespace
} // namespace zok::test
