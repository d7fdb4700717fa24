// The query scale that keeps scores below 2^56: kept at the cap while it fits, lowered as far as
// the norms need, refused with the numbers where the query would lose its precision.
#include <zok/Error.hpp>
#include <zok/ScoreBound.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

TEST(ScoreBound, FittingQueryScaleBitsKeepsTheScoresWithinTheBound) {
    struct Case {
        double queryNorm, itemMaxNorm;
        int itemBits, maxBits, expected;
    };
    const Case cases[] = {
        {1.0, 1.0, 23, 33, 33},    // unit vectors at the service's defaults: 2^56 exactly
        {1.0, 1.01, 23, 33, 32},   // just beyond: one bit less
        {2.6, 1.0, 23, 33, 31},    // an unnormalised query, top score ~2.5
        {6.0, 6.0, 23, 33, 27},    // word vectors of norm 5-6 on both sides
        {0.5, 1.0, 23, 33, 33},    // room to spare: never above the cap
        {0.0, 1.0, 23, 33, 33},    // a zero query scores 0 at any scale
        {1.0, 0.0, 23, 33, 33},    // and so do zero items
        {1000.0, 1.0, 23, 33, 23}, // a long query keeps its precision at a smaller scale
    };
    for (const Case& c : cases) {
        const int bits = zok::fittingQueryScaleBits(c.queryNorm, c.itemMaxNorm, c.itemBits, c.maxBits);
        EXPECT_EQ(bits, c.expected) << c.queryNorm << " x " << c.itemMaxNorm;
        EXPECT_LE(c.queryNorm * c.itemMaxNorm * std::ldexp(1.0, bits + c.itemBits), std::ldexp(1.0, 56));
    }
    EXPECT_EQ(zok::scoreBound(56), 1.0);
    EXPECT_EQ(zok::scoreBound(50), 64.0);
}

TEST(ScoreBound, RefusesWithTheNumbersWhereTheQueryWouldLoseItsPrecision) {
    // Items of norm 2^14 at 2^23 leave a unit query 2^19 steps: below the 2^20 it needs.
    try {
        zok::fittingQueryScaleBits(1.0, 16384.0, 23, 33);
        FAIL() << "no refusal";
    } catch (const zok::InvalidInputError& e) {
        const std::string message = e.what();
        for (const char* part : {"norm 1 ", "norm up to 16384 at 2^23", "query scale of 2^19", "19 bits", "20 needed"})
            EXPECT_NE(message.find(part), std::string::npos) << part << " not in " << message;
    }
    EXPECT_THROW(zok::fittingQueryScaleBits(std::ldexp(1.0, 40), 1.0, 23, 33), zok::InvalidInputError); // scale < 1
    EXPECT_THROW(zok::fittingQueryScaleBits(NAN, 1.0, 23, 33), zok::InvalidInputError);
    EXPECT_THROW(zok::fittingQueryScaleBits(1e200, 1e200, 23, 33), zok::InvalidInputError); // product overflows
    EXPECT_THROW(zok::fittingQueryScaleBits(1.0, -1.0, 23, 33), zok::InvalidInputError);
    // At the cap no refusal: the caller chose that scale.
    EXPECT_EQ(zok::fittingQueryScaleBits(1e-9, 1.0, 23, 33), 33);
}

} // namespace
