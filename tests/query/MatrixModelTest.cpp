/*
 * Tests for detail::Matrix and its PolyData storage, the vector-backed form of a block. They fix
 * how constructor vectors map to (poly, prime) slots and levels, and which index pairs and sizes
 * are refused. They also cover how setSize resizes each residue and how PolyData picks a vector by
 * its exact pair and bounds-checks the offset.
 */
#include "QueryTestUtil.hpp"
#include "query/Matrix.hpp"

#include <zok/Error.hpp>

using namespace zok;
using namespace zok::detail;
using zok::test::expectError;
using zok::test::patternVector;

using CipherMatrix = Matrix<DataType::CIPHER>;
using PlainMatrix = Matrix<DataType::PLAIN>;

TEST(Matrix, ConstructorsMoveVectorsInPolyOneFirst) {
    CoeffVector a = patternVector(1, 8192), b = patternVector(2, 8192);
    const unsigned long* aStorage = a.data();
    // The vectors are moved in: both sources end empty, and poly 1 at prime 0 keeps a's buffer.
    CipherMatrix low(std::move(a), std::move(b));
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(low.getLevel(), 0u);
    EXPECT_EQ(low.getDataType(), DataType::CIPHER);
    EXPECT_EQ(low.getPolyData(1, 0), aStorage);
    EXPECT_EQ(low.getPoly(0, 0), patternVector(2, 8192));

    // Four vectors fill poly 1 at primes 0 and 1, then poly 0 at primes 0 and 1, which gives level
    // 1.
    CipherMatrix high(patternVector(1, 4), patternVector(2, 4), patternVector(3, 4), patternVector(4, 4));
    EXPECT_EQ(high.getLevel(), 1u);
    EXPECT_EQ(high.getPoly(1, 0), patternVector(1, 4));
    EXPECT_EQ(high.getPoly(1, 1), patternVector(2, 4));
    EXPECT_EQ(high.getPoly(0, 0), patternVector(3, 4));
    // Any non-zero prime index reaches the second residue, so 9 acts as 1.
    EXPECT_EQ(high.getPoly(0, 9), patternVector(4, 4));

    // A plaintext built from two vectors is level 1, with the first at prime 0 and the second at
    // prime 1.
    PlainMatrix plain(patternVector(5, 4), patternVector(6, 4));
    EXPECT_EQ(plain.getLevel(), 1u);
    EXPECT_EQ(plain.getPoly(0, 0), patternVector(5, 4));
    EXPECT_EQ(plain.getPoly(0, 1), patternVector(6, 4));
    EXPECT_EQ(PlainMatrix(patternVector(5, 4)).getLevel(), 0u);
}

TEST(Matrix, WrongPolynomialCountAtConstructionIsRefused) {
    expectError<InvalidAccessError>([] { CipherMatrix{CoeffVector(4)}; },
                                    "[InvalidAccessError] Cannot create Matrix with a polynomial");
    expectError<InvalidAccessError>([] { PlainMatrix(CoeffVector(4), CoeffVector(4), CoeffVector(4), CoeffVector(4)); },
                                    "[InvalidAccessError] Cannot create plaintext with more than 2 polynomials");
}

TEST(Matrix, AccessRules) {
    const std::string outside = "[InvalidAccessError] Cannot access to poly other than 0 or 1";
    PlainMatrix plain(CoeffVector(4));
    const PlainMatrix& cplain = plain;
    expectError<InvalidAccessError>([&] { cplain.getPoly(0, 1); }, outside);
    // A plain matrix gives the '--' message for poly 1 but the wider message for a bad prime.
    expectError<InvalidAccessError>([&] { plain.getPolyData(1, 0); }, "[InvalidAccessError] --");

    CipherMatrix low(CoeffVector(4), CoeffVector(4));
    expectError<InvalidAccessError>([&] { low.getPoly(0, 1); }, outside);
    expectError<InvalidAccessError>([&] { low.getPoly(2, 0); }, outside);
    // The integer constructor gives a level-1 matrix, and a negative poly index is still refused
    // there.
    CipherMatrix high(1);
    expectError<InvalidAccessError>([&] { high.getPolyData(-1, 1); }, outside);
}

TEST(Matrix, SetSizeResizesPerPolynomialAndLevel) {
    CipherMatrix high(patternVector(1, 4), patternVector(2, 4), patternVector(3, 4), patternVector(4, 4));
    // The first size goes to poly 0 and the second to poly 1, for both primes; existing
    // coefficients are kept.
    high.setSize(8192, 4096);
    EXPECT_EQ(high.getPoly(1, 0).size(), 4096u);
    EXPECT_EQ(high.getPoly(1, 1).size(), 4096u);
    EXPECT_EQ(high.getPoly(0, 0).size(), 8192u);
    EXPECT_EQ(high.getPoly(0, 1).size(), 8192u);
    EXPECT_EQ(high.getPoly(0, 0)[3], patternVector(3, 4)[3]); // kept
    EXPECT_EQ(high.getPoly(0, 0)[4], 0u);                     // new coefficients are 0
    // With a single size, every residue gets that size.
    high.setSize(2);
    for (int poly : {0, 1})
        for (int prime : {0, 1}) EXPECT_EQ(high.getPoly(poly, prime).size(), 2u);

    CipherMatrix low(0);
    low.setSize(16, 8);
    EXPECT_EQ(low.getPoly(1, 0).size(), 8u);
    // polyData().vector reaches the prime-1 slot that getPoly refuses at level 0, and that slot
    // stays empty.
    EXPECT_EQ(low.polyData().vector(1, 1).size(), 0u); // mod-P untouched at level 0

    PlainMatrix plain(1);
    plain.setSize(16, 8); // second size ignored
    EXPECT_EQ(plain.getPoly(0, 0).size(), 16u);
    EXPECT_EQ(plain.getPoly(0, 1).size(), 16u);
    // A negative size is refused, with its value in the message.
    expectError<InvalidInputError>([&] { plain.setSize(-1); }, "[InvalidInputError] Size must not be negative: -1");
}

TEST(PolyData, SelectsVectorsByExactPairAndOffset) {
    PolyData<DataType::CIPHER> data(patternVector(1, 8), patternVector(2, 8), patternVector(3, 8), patternVector(4, 8));
    EXPECT_EQ(data.getSize(), 8u);
    EXPECT_EQ(*data.getPolyData(1, 0, 0), patternVector(1, 8)[0]);
    EXPECT_EQ(*data.getPolyData(1, 1, 3), patternVector(2, 8)[3]);
    EXPECT_EQ(*data.getPolyData(0, 0, 7), patternVector(3, 8)[7]);
    EXPECT_EQ(*data.getPolyData(0, 1, 2), patternVector(4, 8)[2]);
    // An offset equal to the size gives the end pointer; an offset one past it, or a negative one,
    // throws.
    EXPECT_EQ(data.getPolyData(0, 1, 8), data.getPolyData(0, 1, 0) + 8); // end pointer allowed
    EXPECT_THROW(data.getPolyData(0, 1, 9), InvalidAccessError);
    EXPECT_THROW(data.getPolyData(0, 1, -1), InvalidAccessError);
    // An empty optional offset throws bad_optional_access, not an access error.
    EXPECT_THROW(data.getPolyData(0, 0, std::nullopt), std::bad_optional_access);
    // Prime 2 is refused here, unlike Matrix, where any non-zero prime reaches the second residue.
    expectError<InvalidAccessError>([&] { data.getPolyData(0, 2, 0); }, "[InvalidAccessError] Invalid input");
    expectError<InvalidAccessError>([&] { data.getPolyData(2, 0, 0); }, "[InvalidAccessError] Invalid input");

    PolyData<DataType::PLAIN> plain;
    plain.setSize(4);
    EXPECT_EQ(plain.getSize(), 4u);
    // setSize on a plain PolyData also sizes prime 1, so its pointer is non-null.
    EXPECT_NE(plain.getPolyData(0, 1, 0), nullptr);
    expectError<InvalidAccessError>([&] { plain.getPolyData(1, 0, 0); }, "[InvalidAccessError] Invalid input");
}
