/*
 * Tests how a float vector is laid out in fixed-size windows, and how a count of item vectors is
 * split into groups that each fit one ciphertext. WindowLayout::flat keeps the whole vector in one
 * window, while blocked cuts it into windowCount blocks of rank width. fill writes one block into
 * a window: in order for ITEM, reversed for QUERY, with every other position zero. itemGroupSizes
 * returns the full groups first, then the remainder as powers of two.
 */
#include "encrypt/ItemPacking.hpp"
#include "encrypt/WindowLayout.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace zok::detail {
namespace {

std::vector<float> iota(size_t n) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), 1.0f); // 1, 2, ... so that 0 marks an empty position
    return v;
}

// The expected widths fit the largest power of two not above the square root of n, with a floor of
// 32. For example, 65535 has a root just under 256 and gets 128, while 65536 gets 256.
TEST(WindowLayoutTest, BlockWidthFollowsTheSquareRootRule) {
    const std::vector<std::pair<uint64_t, uint64_t>> cases = {
        {1, 32},    {100, 32},  {1000, 32},   {1024, 32},   {2047, 32},
        {4095, 32}, {4096, 64}, {65535, 128}, {65536, 256}, {(uint64_t{1} << 26) - 1, 4096}};
    for (const auto& [n, width] : cases) EXPECT_EQ(WindowLayout::blocked(n).rank(), width) << "n = " << n;
}

// For QUERY, value i lands at position 127 - i. So 100 values fill positions 28 to 127 and end at
// 128, the next power of two above 100.
TEST(WindowLayoutTest, FlatQueryEndsAtTheNextPowerOfTwo) {
    const auto values = iota(100);
    const WindowLayout layout = WindowLayout::flat(100);
    EXPECT_EQ(layout.windowCount(), 1u);
    EXPECT_EQ(layout.rank(), 100u);
    FloatWindow window;
    layout.fill(values.data(), 0, EncodeType::QUERY, window);
    for (size_t pos = 0; pos < kWindowSize; ++pos) {
        const float expected = pos >= 28 && pos <= 127 ? values[127 - pos] : 0.0f;
        ASSERT_EQ(window[pos], expected) << "position " << pos;
    }
    layout.fill(values.data(), 0, EncodeType::ITEM, window);
    for (size_t pos = 0; pos < kWindowSize; ++pos) ASSERT_EQ(window[pos], pos < 100 ? values[pos] : 0.0f);
}

// With width 32, 100 values need ceil(100 / 32) = 4 blocks. showDim still reports the full length.
TEST(WindowLayoutTest, BlockedVectorOfHundredHasFourBlocksAndAShortLastOne) {
    const auto values = iota(100);
    const WindowLayout layout = WindowLayout::blocked(100);
    EXPECT_EQ(layout.windowCount(), 4u);
    EXPECT_EQ(layout.rank(), 32u);
    EXPECT_EQ(layout.showDim(), 100u);
    FloatWindow window;
    // Block 1 holds value indices 32 to 63, and QUERY reverses them within the 32 positions, so
    // position 0 holds index 63.
    layout.fill(values.data(), 1, EncodeType::QUERY, window);
    for (size_t pos = 0; pos < 32; ++pos) EXPECT_EQ(window[pos], values[32 + 31 - pos]);

    // The last block holds only indices 96 to 99. ITEM puts them at positions 0 to 3.
    layout.fill(values.data(), 3, EncodeType::ITEM, window);
    for (size_t pos = 0; pos < kWindowSize; ++pos) ASSERT_EQ(window[pos], pos < 4 ? values[96 + pos] : 0.0f);
    // QUERY puts the short block at positions 31 down to 28, so it ends at the block width and not
    // at 4.
    layout.fill(values.data(), 3, EncodeType::QUERY, window);
    for (size_t pos = 0; pos < kWindowSize; ++pos)
        ASSERT_EQ(window[pos], pos >= 28 && pos <= 31 ? values[96 + 31 - pos] : 0.0f);
}

// flat accepts 1 to 4096 values, and blocked accepts up to 2^26 - 1 values.
TEST(WindowLayoutTest, RefusesVectorsThatDoNotFit) {
    EXPECT_THROW(WindowLayout::flat(0), InvalidInputError);
    EXPECT_THROW(WindowLayout::flat(4097), InvalidInputError);
    EXPECT_NO_THROW(WindowLayout::flat(4096));
    EXPECT_THROW(WindowLayout::blocked(0), InvalidInputError);
    EXPECT_THROW(WindowLayout::blocked(uint64_t{1} << 26), InvalidInputError);
    EXPECT_EQ(WindowLayout::blocked((uint64_t{1} << 26) - 1).rank(), 4096u);
}

// The remainder after full groups is split into ascending powers of two, and a size may repeat.
// For 300 with 128: two full groups use 256, and the remaining 44 becomes 1, 1, 2, 4, 4, 8, 8, 16.
TEST(ItemPackingTest, GroupsAreFullThenPowersOfTwoSmallestFirst) {
    using Sizes = std::vector<uint64_t>;
    EXPECT_EQ(itemGroupSizes(10, 128), (Sizes{1, 1, 2, 2, 4}));
    EXPECT_EQ(itemGroupSizes(128, 128), (Sizes{128}));
    EXPECT_EQ(itemGroupSizes(300, 128), (Sizes{128, 128, 1, 1, 2, 4, 4, 8, 8, 16}));
    EXPECT_EQ(itemGroupSizes(7, 64), (Sizes{1, 2, 4}));
    EXPECT_EQ(itemGroupSizes(1, 1), (Sizes{1}));
    EXPECT_TRUE(itemGroupSizes(0, 128).empty());
}

// For every n below 600, the sizes must sum to n, and each must be a power of two no larger than
// perCipher.
TEST(ItemPackingTest, GroupsCoverEveryVectorAndFitACiphertext) {
    for (const uint64_t perCipher : {1u, 2u, 64u, 128u}) {
        for (uint64_t n = 0; n < 600; ++n) {
            const auto sizes = itemGroupSizes(n, perCipher);
            ASSERT_EQ(std::accumulate(sizes.begin(), sizes.end(), uint64_t{0}), n);
            for (const uint64_t s : sizes) ASSERT_TRUE(s <= perCipher && (s & (s - 1)) == 0);
        }
    }
}

} // namespace
} // namespace zok::detail
