/*
 * Checks that an alea generator's bytes are exactly the SHAKE128 or SHAKE256 stream SeededStream
 * holds for its seed, however the reads are split, and that integers, reseeding, initialisation
 * and range draws all follow from that stream. Integers are little-endian words taken in order.
 * Range draws redraw words below 2^w mod bound and reduce the rest. The stream tests run once per
 * Keccak kernel level and the others run once. Tests end with continuesAt, so the bytes a call
 * consumed are checked and not just its values.
 */
#include "AleaFixture.hpp"
#include "KernelFixture.hpp"

#include <random>
#include <vector>

namespace zok::test {
namespace {

class AleaStream : public KernelTest {};

// 136 and 168 are the SHAKE256 and SHAKE128 rates, so splits such as 135, 2 or 137, 135, 168
// straddle block ends, and 3000 spans many blocks.
TEST_P(AleaStream, AnySplitOfReadsIsTheShakeStream) {
    // Splits crossing block boundaries of both rates, and zero-length reads, including
    // ones at an exhausted block (after 136 and after 168 bytes).
    const std::vector<std::vector<size_t>> splits = {
        {200},       {1, 199},        {136, 0, 64},      {168, 0, 0, 32}, {135, 2, 135, 2},  {0, 300, 0},
        {272, 0, 1}, {137, 135, 168}, {8, 8, 8, 8, 168}, {3000},          {1000, 1000, 1000}};
    for (const int algorithm : {ALEA_ALGORITHM_SHAKE128, ALEA_ALGORITHM_SHAKE256}) {
        for (const auto& split : splits) {
            SeededStream s(5, algorithm);
            Bytes got;
            for (const size_t len : split) {
                Bytes part(len);
                ASSERT_EQ(alea_get_random_bytes(s.alea.get(), part.data(), len), ALEA_OK);
                got.insert(got.end(), part.begin(), part.end());
            }
            EXPECT_TRUE(std::equal(got.begin(), got.end(), s.reference.begin()))
                << "algorithm " << algorithm << ", first read " << split.front();
            // The generator must stand right after the bytes read, with no buffered bytes skipped.
            EXPECT_TRUE(s.continuesAt(got.size()));
        }
    }
}

// A fixed mt19937 seed makes the read lengths of 0 to 599 bytes repeatable; stopping 600 bytes
// before the end keeps every read inside the reference.
TEST_P(AleaStream, RandomSplitsAgreeWithShake256) {
    std::mt19937 rng(3);
    SeededStream s(9, ALEA_ALGORITHM_SHAKE256, 1 << 16);
    size_t offset = 0;
    while (offset < s.reference.size() - 600) {
        const size_t len = rng() % 600;
        Bytes part(len);
        alea_get_random_bytes(s.alea.get(), part.data(), len);
        // The cast gives the iterator offset a signed type.
        ASSERT_TRUE(std::equal(part.begin(), part.end(), s.reference.begin() + static_cast<long>(offset)))
            << "offset " << offset << ", length " << len;
        offset += len;
    }
}

// Reads take consecutive bytes with no alignment gaps. The 41 uint32 values start at byte 12,
// after one uint64 and one uint32. The 35 uint64 values start at 12 + 4 * 41 = 176 and end at 176
// + 280 = 456.
TEST_P(AleaStream, IntegersAreLittleEndianStreamWords) {
    SeededStream s(1);
    EXPECT_EQ(alea_get_random_uint64(s.alea.get()), s.referenceWord<uint64_t>(0));
    EXPECT_EQ(alea_get_random_uint32(s.alea.get()), s.referenceWord<uint32_t>(8));
    std::vector<uint32_t> small(41);
    ASSERT_EQ(alea_get_random_uint32_array(s.alea.get(), small.data(), small.size()), ALEA_OK);
    for (size_t i = 0; i < small.size(); ++i) EXPECT_EQ(small[i], s.referenceWord<uint32_t>(12 + 4 * i));
    std::vector<uint64_t> large(35);
    ASSERT_EQ(alea_get_random_uint64_array(s.alea.get(), large.data(), large.size()), ALEA_OK);
    for (size_t i = 0; i < large.size(); ++i) EXPECT_EQ(large[i], s.referenceWord<uint64_t>(176 + 8 * i));
    EXPECT_TRUE(s.continuesAt(176 + 8 * 35));
}

// Reading 77 bytes first leaves part of a block buffered. After reseeding, the output must equal a
// fresh generator on seed 200 from its first byte, so nothing buffered survives.
TEST_P(AleaStream, ReseedRestartsAsANewGenerator) {
    for (const int algorithm : {ALEA_ALGORITHM_SHAKE128, ALEA_ALGORITHM_SHAKE256}) {
        SeededStream s(1, algorithm);
        Bytes skip(77);
        alea_get_random_bytes(s.alea.get(), skip.data(), skip.size());
        const SeededStream fresh(200, algorithm);
        ASSERT_EQ(alea_reseed(s.alea.get(), fresh.seed.data()), ALEA_OK);
        s.reference = fresh.reference;
        EXPECT_TRUE(s.continuesAt(0, 500));
    }
}

// Instantiates the suite once per Keccak level from keccakLevels.
ZOK_ALL_KERNELS(AleaStream);

// Unknown algorithm values and a null seed give nullptr rather than a generator, and freeing
// nullptr is accepted.
TEST(AleaInit, RefusesUnknownAlgorithmAndMissingSeed) {
    const Bytes seed = patternBytes(64);
    EXPECT_EQ(alea_init(seed.data(), 2), nullptr);
    EXPECT_EQ(alea_init(seed.data(), -1), nullptr);
    EXPECT_EQ(alea_init(nullptr, ALEA_ALGORITHM_SHAKE256), nullptr);
    EXPECT_EQ(alea_free(nullptr), ALEA_OK);
}

// The 80-byte buffer is longer than either seed length; flipping the first byte past that length
// must leave the first output word unchanged.
TEST(AleaInit, ReadsOnlyTheSeedLength) {
    // Bytes past the seed length must not change the stream.
    for (const int algorithm : {ALEA_ALGORITHM_SHAKE128, ALEA_ALGORITHM_SHAKE256}) {
        Bytes a = patternBytes(80), b = a;
        b[seedLength(algorithm)] ^= 1;
        const AleaPtr x(alea_init(a.data(), algorithm)), y(alea_init(b.data(), algorithm));
        EXPECT_EQ(alea_get_random_uint64(x.get()), alea_get_random_uint64(y.get()));
    }
}

// Each case: a bound, and the threshold 2^w mod bound below which draws are rejected.
template <class U>
struct RangeCase {
    U bound;
    // 2^w mod bound, where w is the bit width of U. Redrawing words below it leaves 2^w -
    // threshold accepted words, a multiple of bound, so every residue is equally likely.
    U threshold;
};

// 50 single draws, then 50 array elements, against the reference stream's words.
template <class U, class Single, class Array>
void expectRangeDraws(RangeCase<U> c, Single single, Array array) {
    SeededStream s(4);
    std::vector<U> got(100);
    for (size_t i = 0; i < 50; ++i) got[i] = single(s.alea.get(), c.bound);
    ASSERT_EQ(array(s.alea.get(), got.data() + 50, 50, c.bound), ALEA_OK);
    size_t offset = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        U x;
        do {
            x = s.referenceWord<U>(offset);
            offset += sizeof(U);
        } while (x < c.threshold);
        ASSERT_EQ(got[i], x % c.bound) << "bound " << c.bound << ", draw " << i;
    }
    EXPECT_TRUE(s.continuesAt(offset));
}

// The thresholds work out as follows: 2^64 mod 3 is 1; 2^64 = 2(2^63 + 1) - 2 gives 2^63 - 1; and
// 2^64 mod (2^64 - 1) is 1. Bounds 1 and 2 divide 2^64, so nothing is rejected.
TEST(AleaRange, RejectsOnlyBelowTwoPowWModBound) {
    using C64 = RangeCase<uint64_t>;
    for (const C64 c : {C64{1, 0}, C64{2, 0}, C64{3, 1}, C64{(1ULL << 63) + 1, (1ULL << 63) - 1}, C64{~0ULL, 1}})
        expectRangeDraws(c, alea_get_random_uint64_in_range, alea_get_random_uint64_array_in_range);
    using C32 = RangeCase<uint32_t>;
    for (const C32 c : {C32{1, 0}, C32{3, 1}, C32{(1U << 31) + 1, (1U << 31) - 1}})
        expectRangeDraws(c, alea_get_random_uint32_in_range, alea_get_random_uint32_array_in_range);
}

// Bound 1 always yields 0 yet still takes one 8-byte word per value: 10 array values and one
// single draw make 88 bytes.
TEST(AleaRange, BoundOneConsumesOneWordPerCall) {
    SeededStream s(8);
    std::vector<uint64_t> got(10, 7);
    ASSERT_EQ(alea_get_random_uint64_array_in_range(s.alea.get(), got.data(), got.size(), 1), ALEA_OK);
    EXPECT_EQ(got, std::vector<uint64_t>(10, 0));
    EXPECT_EQ(alea_get_random_uint64_in_range(s.alea.get(), 1), 0u);
    EXPECT_TRUE(s.continuesAt(88));
}

// On bound zero the single draws return 0 and the arrays return an error; neither writes nor
// advances the stream.
TEST(AleaRange, BoundZeroIsRefusedWithoutConsuming) {
    SeededStream s(2);
    EXPECT_EQ(alea_get_random_uint64_in_range(s.alea.get(), 0), 0u);
    EXPECT_EQ(alea_get_random_uint32_in_range(s.alea.get(), 0), 0u);
    std::vector<uint64_t> wide(4, 7);
    std::vector<uint32_t> narrow(4, 7);
    EXPECT_EQ(alea_get_random_uint64_array_in_range(s.alea.get(), wide.data(), wide.size(), 0), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(alea_get_random_uint32_array_in_range(s.alea.get(), narrow.data(), narrow.size(), 0),
              ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(wide, std::vector<uint64_t>(4, 7));
    EXPECT_EQ(narrow, std::vector<uint32_t>(4, 7));
    EXPECT_TRUE(s.continuesAt(0));
}

// Null generators or buffers are refused, and the integer draw on a null generator returns 0; the
// valid generator passed alongside stays at byte 0.
TEST(AleaNullArguments, AreRefused) {
    SeededStream s(2);
    uint8_t byte = 0;
    EXPECT_EQ(alea_get_random_bytes(nullptr, &byte, 1), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(alea_get_random_bytes(s.alea.get(), nullptr, 1), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(alea_get_random_uint64_array(s.alea.get(), nullptr, 3), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(alea_reseed(s.alea.get(), nullptr), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(alea_reseed(nullptr, s.seed.data()), ALEA_ERR_INVALID_ARG);
    EXPECT_EQ(alea_get_random_uint64(nullptr), 0u);
    EXPECT_TRUE(s.continuesAt(0));
}

} // namespace
} // namespace zok::test
