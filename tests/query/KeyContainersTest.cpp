/*
 * Tests for the key containers. FixedKeyType wraps a level-1 ciphertext block that its copies
 * share, and VariadicKeyType wraps a level-1 matrix whose rows of 4096 coefficients sit back to
 * back and are shared the same way.
 */
#include "query/FixedKeyType.hpp"
#include "query/VariadicKeyType.hpp"

#include <zok/Error.hpp>

#include <gtest/gtest.h>

using namespace zok;
using namespace zok::detail;

TEST(KeyContainers, FixedKeyIsSharedLevelOneCiphertext) {
    FixedKeyType key;
    const FixedKeyType copy = key;
    EXPECT_EQ(key.block().getLevel(), 1u);
    EXPECT_EQ(key.block().getDataType(), DataType::CIPHER);
    // Writing through the original shows up in the copy, so copies refer to one block.
    key.getPolyData(1, 1)[5] = 42;
    EXPECT_EQ(copy.block().getPoly(1, 1)[5], 42u);
    EXPECT_EQ(copy.getPolyData(0, 0, 100), copy.block().getPoly(0, 0).data() + 100);
    // Offset 4097 lies past the 4096 coefficients and is refused.
    EXPECT_THROW(key.getPolyData(0, 0, 4097), InvalidAccessError);
    EXPECT_THROW(key.getPolyData(2, 0), InvalidAccessError);
    EXPECT_THROW(FixedKeyType(nullptr), InvalidAccessError);
}

TEST(KeyContainers, VariadicKeyHoldsRowsBackToBack) {
    VariadicKeyType key;
    const VariadicKeyType copy = key;
    EXPECT_EQ(key.matrix().getLevel(), 1u);
    key.setSize(3 * 4096);
    EXPECT_EQ(copy.getSize(), 3u * 4096);
    for (int poly : {0, 1})
        for (int prime : {0, 1}) {
            EXPECT_EQ(copy.matrix().getPoly(poly, prime).size(), 3u * 4096);
            EXPECT_EQ(key.getPolyData(poly, prime, 2 * 4096), key.getPolyData(poly, prime) + 2 * 4096);
        }
    // Offset 4096 plus index 1 is element 4097 of the shared row vector, which the copy sees.
    key.getPolyData(0, 1, 4096)[1] = 7;
    EXPECT_EQ(copy.matrix().getPoly(0, 1)[4097], 7u);
    EXPECT_THROW(key.getPolyData(0, 2), InvalidAccessError);
}
