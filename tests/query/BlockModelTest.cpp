/*
 * Unit tests for SingleBlock, the polynomial block of a query, and for SerializedSingleQuery,
 * which holds 128-bit coefficients instead. They fix how constructor arguments map to (poly,
 * prime) slots and levels, and which index pairs are refused with which InvalidAccessError text.
 * They also check that the serialized form refuses every 64-bit accessor and every serialization
 * call.
 */
#include "QueryTestUtil.hpp"
#include "query/SerializedSingleQuery.hpp"
#include "query/SingleBlock.hpp"

#include <zok/Error.hpp>

using namespace zok;
using namespace zok::detail;
using zok::test::expectError;
using zok::test::patternPoly;

using CipherBlock = SingleBlock<DataType::CIPHER>;
using PlainBlock = SingleBlock<DataType::PLAIN>;

TEST(SingleBlock, CipherFromTwoArraysIsLevelZeroWithPolyOneFirst) {
    const Poly a = patternPoly(1), b = patternPoly(2);
    // With two polys, the first argument lands in poly 1 and the second in poly 0, at level 0 with
    // only prime 0.
    CipherBlock block(a, b);
    EXPECT_EQ(block.getLevel(), 0u);
    EXPECT_EQ(block.getDataType(), DataType::CIPHER);
    EXPECT_EQ(block.getPoly(1, 0), a);
    EXPECT_EQ(block.getPoly(0, 0), b);
    // At level 0 a prime index of 1 is refused, while an out-of-range poly index gets the wider
    // message.
    expectError<InvalidAccessError>([&] { block.getPoly(0, 1); },
                                    "[InvalidAccessError] Cannot access to poly other than 1");
    expectError<InvalidAccessError>([&] { block.getPolyData(2, 0); },
                                    "[InvalidAccessError] Cannot access to poly other than 0 or 1");
}

TEST(SingleBlock, CipherFromFourArraysReturnsEachResidue) {
    const Poly aq = patternPoly(1), ap = patternPoly(2), bq = patternPoly(3), bp = patternPoly(4);
    // Four arrays give level 1 in the order aq, ap, bq, bp: poly 1 at primes 0 and 1, then poly 0
    // at primes 0 and 1.
    CipherBlock block(aq, ap, bq, bp);
    const CipherBlock& cblock = block;
    EXPECT_EQ(block.getLevel(), 1u);
    EXPECT_EQ(block.getPoly(1, 0), aq);
    EXPECT_EQ(block.getPoly(1, 1), ap);
    EXPECT_EQ(block.getPoly(0, 0), bq);
    EXPECT_EQ(block.getPoly(0, 1), bp);
    EXPECT_EQ(&block.getPoly(1, 7), &block.getPoly(1, 1));              // any non-zero prime is P
    EXPECT_EQ(cblock.getPolyData(0, 1, 5), block.getPoly(0, 1).data()); // third argument ignored
    // Polynomial storage is expected to start on a 256-byte boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(cblock.getPolyData(1, 0)) % 256, 0u);
    expectError<InvalidAccessError>([&] { cblock.getPoly(2, 0); },
                                    "[InvalidAccessError] Cannot access to poly other than 0 or 1");
    // A negative poly index is refused the same way as one above 1.
    expectError<InvalidAccessError>([&] { block.getPoly(-1, 1); },
                                    "[InvalidAccessError] Cannot access to poly other than 0 or 1");
}

TEST(SingleBlock, PlainAccessRules) {
    const Poly q = patternPoly(5), p = patternPoly(6);
    PlainBlock low(q);
    EXPECT_EQ(low.getLevel(), 0u);
    EXPECT_EQ(low.getDataType(), DataType::PLAIN);
    EXPECT_EQ(low.getPoly(0, 0), q);
    // Plain blocks refuse with the short '--' message, both for poly 1 and for prime 1 at level 0.
    expectError<InvalidAccessError>([&] { low.getPoly(0, 1); }, "[InvalidAccessError] --");
    expectError<InvalidAccessError>([&] { low.getPoly(1, 0); }, "[InvalidAccessError] --");

    PlainBlock high(q, p);
    EXPECT_EQ(high.getLevel(), 1u);
    EXPECT_EQ(high.getPoly(0, 0), q);
    // At level 1, prime 3 reaches the same residue as prime 1.
    EXPECT_EQ(high.getPoly(0, 3), p);
    expectError<InvalidAccessError>([&] { high.getPolyData(1, 1); }, "[InvalidAccessError] --");
}

TEST(SingleBlock, WrongPolynomialCountAtConstructionIsRefused) {
    const Poly x = patternPoly(1);
    // Four polynomials are too many for a plaintext, and one is too few for a ciphertext.
    expectError<InvalidAccessError>([&] { PlainBlock(x, x, x, x); },
                                    "[InvalidAccessError] Cannot create plaintext with more than 2 polynomials");
    expectError<InvalidAccessError>([&] { CipherBlock{x}; },
                                    "[InvalidAccessError] Cannot create Ciphertext with a polynomial");
}

TEST(SingleBlock, PlaceholderIsZeroWithZeroHeader) {
    // The integer constructor makes a zero-filled placeholder at the given level.
    CipherBlock block(1);
    EXPECT_EQ(block.getLevel(), 1u);
    for (int poly : {0, 1})
        for (int prime : {0, 1})
            for (unsigned long c : block.getPoly(poly, prime)) ASSERT_EQ(c, 0u);
    // Summing the header fields checks in one step that all of them are zero.
    EXPECT_EQ(block.rank + block.showDim + block.degree + block.itemCount + block.scaleBits, 0u);
    EXPECT_EQ(block.encodeType, 0u);
    EXPECT_EQ(PlainBlock(3).getLevel(), 1u); // any non-zero level means Q and P
    EXPECT_EQ(PlainBlock(0).getLevel(), 0u);
}

TEST(SingleBlock, HasNo128BitArray) {
    CipherBlock block(0);
    // The no-argument accessors belong to the 128-bit form, so they throw for a 64-bit block.
    expectError<InvalidAccessError>([&] { block.getPoly(); },
                                    "[InvalidAccessError] Not compatible type to access to 128-bit array");
    expectError<InvalidAccessError>([&] { block.getPolyData(); },
                                    "[InvalidAccessError] Not compatible type to access to 128-bit array");
}

TEST(SerializedSingleQuery, TakesOverWideVectorAndRefusesEverything64Bit) {
    WideCoeffVector wide(4096);
    wide[7] = (static_cast<unsigned __int128>(1) << 100) + 9;
    const unsigned __int128* storage = wide.data();
    // Construction takes over the wide vector's storage: the source ends empty and the block
    // points at the same buffer.
    SerializedSingleQuery<DataType::PLAIN> block(wide);
    EXPECT_TRUE(wide.empty());
    EXPECT_EQ(block.getDataType(), DataType::SERIALIZED);
    EXPECT_EQ(block.getLevel(), 0u);
    EXPECT_EQ(block.getPolyData(), storage);
    // The value at index 7 needs more than 64 bits, so this check shows no truncation happened.
    EXPECT_TRUE(block.getPoly()[7] == (static_cast<unsigned __int128>(1) << 100) + 9);

    const std::string no64 = "[InvalidAccessError] Not compatible type to access to 64-bit array";
    std::ostringstream os;
    std::istringstream is;
    std::vector<unsigned char> bytes(100);
    expectError<InvalidAccessError>([&] { block.serializeTo(os); }, no64);
    expectError<InvalidAccessError>([&] { block.serializeTo(bytes); }, no64);
    expectError<InvalidAccessError>([&] { block.deserializeFrom(is); }, no64);
    expectError<InvalidAccessError>([&] { block.deserializeFrom(bytes); }, no64);
    expectError<InvalidAccessError>([&] { block.getPoly(0, 0); }, no64);
    expectError<InvalidAccessError>([&] { block.getPolyData(0, 0); }, no64);
    // The refused calls leave the stream empty and the byte vector at its original size.
    EXPECT_TRUE(os.str().empty());
    EXPECT_EQ(bytes.size(), 100u);
}

TEST(SerializedSingleQuery, CipherFormCannotBeMade) {
    WideCoeffVector wide(16);
    // Only the PLAIN form can be constructed.
    expectError<InvalidAccessError>([&] { SerializedSingleQuery<DataType::CIPHER>{wide}; },
                                    "[InvalidAccessError] Check");
}
