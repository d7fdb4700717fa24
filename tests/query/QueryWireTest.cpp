/*
 * Tests the byte layout of a Query record and its readers: a tag byte, a block-kind byte, a 4-byte
 * little-endian block count, then each block's own record back to back. block<D> builds a block
 * with fixed header fields and seed-dependent arrays, recordOf captures a block's record through
 * the byte-vector serializeTo, and serialized and read move whole queries through string streams.
 * A list of queries is a 4-byte count followed by the query records in order. Reads must refuse
 * unknown tags and kinds, truncation, and counts larger than what follows.
 */
#include "QueryTestUtil.hpp"

#include "query/QueryImpl.hpp"
#include "query/SerializedSingleQuery.hpp"
#include "query/SingleBlock.hpp"

#include <zok/Error.hpp>
#include <zok/Query.hpp>

using namespace zok;
using namespace zok::test;

namespace {

template <DataType D>
std::shared_ptr<detail::IQuery> block(int level, unsigned long seed) {
    auto b = std::make_shared<detail::SingleBlock<D>>(level);
    b->rank = 128;
    b->showDim = 100 + seed;
    b->degree = 4096;
    b->itemCount = 1;
    b->scaleBits = 25;
    b->encodeType = 1;
    b->getPoly(0, 0) = patternPoly(seed);
    // Only a nonzero level carries the second prime's arrays, so poly (0,1) is set just then; a
    // cipher block's poly (1,0) stays as constructed.
    if (level != 0) b->getPoly(0, 1) = patternPoly(seed + 1);
    return b;
}

Bytes recordOf(const detail::IQuery& b) {
    Bytes out;
    b.serializeTo(out);
    return out;
}

std::string serialized(const Query& q) {
    std::ostringstream os;
    Query::serializeTo(q, os);
    return os.str();
}

Query read(const Bytes& bytes) {
    std::istringstream is(toString(bytes));
    return Query::deserializeFrom(is);
}

} // namespace

TEST(QueryRecord, OneCipherBlockIsHeaderThenBlockRecord) {
    const auto b = block<DataType::CIPHER>(0, 1);
    const Bytes bytes = toBytes(serialized(Query::makeFromBlocks({SingleQuery(b)})));
    // 65587 = 6 header bytes + 45-byte block header + two arrays of 4096 eight-byte coefficients,
    // since a level-0 cipher block has polys (1,0) and (0,0).
    ASSERT_EQ(bytes.size(), 65587u);
    Bytes expected = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    append(expected, recordOf(*b));
    EXPECT_EQ(bytes, expected);

    const Query back = read(bytes);
    ASSERT_EQ(back.size(), 1u);
    const auto& readBlock = *getImpl(back.getSingleQuery(0));
    EXPECT_EQ(readBlock.getDataType(), DataType::CIPHER);
    EXPECT_EQ(recordOf(readBlock), recordOf(*b));
}

TEST(QueryRecord, PlainBlocksRoundTripThroughEveryEntryPoint) {
    const std::vector<SingleQuery> singles = {SingleQuery(block<DataType::PLAIN>(1, 1)),
                                              SingleQuery(block<DataType::PLAIN>(1, 5))};
    std::ostringstream os;
    Query::serializeTo(singles, os);
    const Bytes bytes = toBytes(os.str());
    // A level-1 plain block also has two arrays (prime 0 and prime 1), so each record is 45 + 2 *
    // 32768 = 65581 bytes.
    ASSERT_EQ(bytes.size(), 6u + 2 * 65581);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 6), (Bytes{0x00, 0x01, 0x02, 0x00, 0x00, 0x00}));
    // Serializing the vector directly and serializing the Query built from it must give identical
    // bytes.
    EXPECT_EQ(bytes, toBytes(serialized(Query::makeFromBlocks(singles))));

    const Query back = read(bytes);
    ASSERT_EQ(back.size(), 2u);
    for (unsigned long i = 0; i < 2; ++i) {
        const auto& b = *getImpl(back.getSingleQuery(i));
        EXPECT_EQ(b.getDataType(), DataType::PLAIN);
        EXPECT_EQ(recordOf(b), recordOf(*getImpl(singles[i])));
    }
}

TEST(QueryRecord, TagsAndDataTypesOnRead) {
    expectError<InvalidInputError>(
        [] {
            // Byte 0 is the record tag, and 3 is not a tag the reader accepts.
            read({0x03, 0x00, 0x00, 0x00, 0x00, 0x00});
        },
        "[InvalidInputError] Unknown query record tag 3");
    expectError<NotSupportedError>(
        [] {
            // Byte 1 is the block kind; 3 is the kind a SerializedSingleQuery block writes, and
            // the reader refuses it.
            read({0x00, 0x03, 0x00, 0x00, 0x00, 0x00});
        },
        "[NotSupportedError] To be updated after shared-a feature done");
    // Also what a reader that predates the seeded form (tag 2, marker 2) says of it.
    expectError<NotSupportedError>(
        [] {
            read({0x00, 0x02, 0x00, 0x00, 0x00, 0x00});
        },
        "[NotSupportedError] Invalid type for query deserialization");
}

TEST(QueryRecord, UnwritableQueriesAreRefused) {
    std::ostringstream os;
    expectError<InvalidInputError>([&] { Query::serializeTo(std::vector<SingleQuery>{}, os); },
                                   "[InvalidInputError] Cannot serialize empty single-query container");
    // A refused write can still leave bytes in the stream, so callers cannot assume it is
    // untouched.
    EXPECT_EQ(toBytes(os.str()), Bytes{0x00}); // the tag goes out first

    detail::WideCoeffVector wide(4096);
    const auto serializedBlock = std::make_shared<detail::SerializedSingleQuery<DataType::PLAIN>>(wide);
    std::ostringstream os2;
    expectError<InvalidAccessError>([&] { Query::serializeTo({SingleQuery(serializedBlock)}, os2); },
                                    "[InvalidAccessError] Not compatible type to access to 64-bit array");
    // The 6-byte header, with kind 3 and count 1, is already out when the block itself refuses
    // 64-bit access.
    EXPECT_EQ(toBytes(os2.str()), (Bytes{0x00, 0x03, 0x01, 0x00, 0x00, 0x00}));

    // One data type is recorded for all blocks; mixed blocks could not be read back.
    std::ostringstream os3;
    EXPECT_THROW(Query::serializeTo(
                     {SingleQuery(block<DataType::CIPHER>(0, 1)), SingleQuery(block<DataType::PLAIN>(0, 2))}, os3),
                 InvalidInputError);
}

TEST(QueryRecord, TruncatedAndLyingInputIsRefused) {
    Bytes bytes = toBytes(serialized(Query::makeFromBlocks({SingleQuery(block<DataType::CIPHER>(1, 1))})));
    // Cuts at 0, 1, 5 and 6 stop inside or right after the 6-byte header; size - 1 ends one byte
    // inside the last coefficient.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{6}, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(read(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(cut))), InvalidInputError);
    }
    bytes[2] = bytes[3] = bytes[4] = bytes[5] = 0xFF; // 2^32 - 1 blocks announced, one delivered
    // The reader must fail when input runs out, not trust the announced count.
    EXPECT_THROW(read(bytes), InvalidInputError);
}

TEST(QueryList, ZeroQueriesIsFourZeroBytes) {
    std::ostringstream os;
    Query::serializeVectorTo({}, os);
    EXPECT_EQ(toBytes(os.str()), (Bytes{0x00, 0x00, 0x00, 0x00}));
    std::istringstream is(os.str());
    EXPECT_TRUE(Query::deserializeVectorFrom(is).empty());
}

TEST(QueryList, QueriesFollowTheCountInOrder) {
    const Query first = Query::makeFromBlocks({SingleQuery(block<DataType::CIPHER>(0, 1))});
    const Query second =
        Query::makeFromBlocks({SingleQuery(block<DataType::PLAIN>(0, 2)), SingleQuery(block<DataType::PLAIN>(0, 3))});
    std::ostringstream os;
    Query::serializeVectorTo({first, second}, os);
    // Each query record is written exactly as serializeTo writes it alone, with nothing between
    // records.
    EXPECT_EQ(os.str(), toString(le(2, 4)) + serialized(first) + serialized(second));

    std::istringstream is(os.str());
    const std::vector<Query> back = Query::deserializeVectorFrom(is);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(serialized(back[0]), serialized(first));
    EXPECT_EQ(serialized(back[1]), serialized(second));

    Bytes lying = toBytes(os.str());
    // Byte 0 is the low byte of the little-endian count, so the count 2 becomes 3.
    lying[0] = 3; // one more query announced than delivered
    std::istringstream lyingStream(toString(lying));
    EXPECT_THROW(Query::deserializeVectorFrom(lyingStream), InvalidInputError);
    std::istringstream empty;
    EXPECT_THROW(Query::deserializeVectorFrom(empty), InvalidInputError);
}
