/*
 * Tests the single-block and matrix record layouts against byte strings built independently, then
 * reads the records back through both the stream and the byte forms. A block record is a 45-byte
 * header (4-byte level, five 8-byte fields, one encoding byte) followed by one 4096-coefficient
 * array per (poly, prime) pair, in the order each case lists. A matrix record is a 28-byte header
 * (level, item count, rank, degree) followed by whole 4096-coefficient polynomials per vector. The
 * case tables drive both kinds across plain and cipher types at levels 0 and 1. Truncated,
 * oversized or inconsistent input must throw InvalidInputError, and failed matrix reads must leave
 * the target unchanged.
 */
#include "QueryTestUtil.hpp"
#include "query/SingleBlock.hpp"
#include "query/Matrix.hpp"

#include <zok/Error.hpp>

#include <memory>

using namespace zok;
using namespace zok::detail;
using namespace zok::test;

namespace {

using Pairs = std::vector<std::pair<int, int>>; // (poly, prime) in record order

// One layout to check: the record size it must produce and the arrays it carries.
struct BlockCase {
    DataType type;
    std::uint32_t level;
    std::size_t recordSize;
    Pairs order;
};

// Sizes are 45 header bytes plus 32768 bytes per array: 45 + 32768 = 32813, 45 + 2 * 32768 =
// 65581, and 45 + 4 * 32768 = 131117. Cipher records put poly 1 before poly 0 for each prime, and
// level 1 appends the prime-1 arrays after all prime-0 ones.
const BlockCase kBlockCases[] = {
    {DataType::PLAIN, 0, 32813, {{0, 0}}},
    {DataType::PLAIN, 1, 65581, {{0, 0}, {0, 1}}},
    {DataType::CIPHER, 0, 65581, {{1, 0}, {0, 0}}},
    {DataType::CIPHER, 1, 131117, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}},
};

std::shared_ptr<IQuery> makeBlock(DataType type, int level) {
    if (type == DataType::PLAIN) return std::make_shared<SingleBlock<DataType::PLAIN>>(level);
    return std::make_shared<SingleBlock<DataType::CIPHER>>(level);
}

// A block with a distinct header value per field and distinct arrays.
std::shared_ptr<IQuery> sampleBlock(const BlockCase& c) {
    auto block = makeBlock(c.type, static_cast<int>(c.level));
    // Every byte of this item count differs, so a byte-order or field-offset slip in the writer
    // changes the output; showDim exceeds 32 bits for the same reason.
    block->itemCount = 0x0807060504030201;
    block->rank = 0x11;
    block->degree = 4096;
    block->showDim = 0x100000022;
    block->scaleBits = 25;
    block->encodeType = 1;
    for (std::size_t i = 0; i < c.order.size(); ++i)
        block->getPoly(c.order[i].first, c.order[i].second) = patternPoly(10 + i);
    return block;
}

Bytes expectedBlockRecord(const IQuery& block, const Pairs& order) {
    // The record is built field by field with le() rather than by the code under test, so it is an
    // independent reference for the layout.
    Bytes out = le(block.level, 4);
    for (std::uint64_t field : {block.itemCount, block.rank, block.degree, block.showDim, block.scaleBits})
        append(out, le(field, 8));
    out.push_back(block.encodeType);
    // append takes a coefficient count, so each array adds 4096 * sizeof(unsigned long) bytes.
    for (const auto& [poly, prime] : order) append(out, block.getPolyData(poly, prime), 4096);
    return out;
}

void expectSameBlock(const IQuery& a, const IQuery& b, const Pairs& order) {
    EXPECT_EQ(a.getDataType(), b.getDataType());
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.itemCount, b.itemCount);
    EXPECT_EQ(a.rank, b.rank);
    EXPECT_EQ(a.degree, b.degree);
    EXPECT_EQ(a.showDim, b.showDim);
    EXPECT_EQ(a.scaleBits, b.scaleBits);
    EXPECT_EQ(a.encodeType, b.encodeType);
    for (const auto& [poly, prime] : order) EXPECT_EQ(a.getPoly(poly, prime), b.getPoly(poly, prime));
}

} // namespace

TEST(BlockRecord, BytesFollowTheLayoutAndReadBack) {
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " level " << c.level);
        const auto block = sampleBlock(c);
        std::ostringstream os;
        block->serializeTo(os);
        const Bytes bytes = toBytes(os.str());
        ASSERT_EQ(bytes.size(), c.recordSize);
        EXPECT_EQ(bytes, expectedBlockRecord(*block, c.order));
        EXPECT_EQ(bytes[44], 1u); // encodeType closes the 45-byte header

        // The reader starts at level 0 in every case, so the level and any prime-1 arrays must
        // come from the record itself.
        auto fromStream = makeBlock(c.type, 0);
        std::istringstream is(os.str());
        fromStream->deserializeFrom(is);
        expectSameBlock(*fromStream, *block, c.order);
        auto fromBytes = makeBlock(c.type, 0);
        fromBytes->deserializeFrom(bytes);
        expectSameBlock(*fromBytes, *block, c.order);
    }
}

TEST(BlockRecord, ByteFormsAppendAndIgnoreTrailingBytes) {
    const auto block = sampleBlock(kBlockCases[2]);
    Bytes out(10, 0xAB);
    block->serializeTo(out);
    // serializeTo on a byte vector appends, and the 10 prefix bytes must survive untouched.
    ASSERT_EQ(out.size(), 10u + 65581);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 10), Bytes(10, 0xAB));
    EXPECT_EQ(Bytes(out.begin() + 10, out.end()), expectedBlockRecord(*block, kBlockCases[2].order));

    Bytes withTrailer(out.begin() + 10, out.end());
    withTrailer.push_back(0x77);
    // The byte-form constructor reads one record and ignores the extra 0x77 after it.
    SingleBlock<DataType::CIPHER> read(withTrailer);
    expectSameBlock(read, *block, kBlockCases[2].order);
    // Raising the level after reading exposes the prime-1 arrays, which the level-0 record never
    // filled.
    read.level = 1; // arrays the record does not carry are zero
    for (int poly : {0, 1})
        for (unsigned long c : read.getPoly(poly, 1)) ASSERT_EQ(c, 0u);
}

TEST(BlockRecord, NonZeroStoredLevelReadsAsOne) {
    const auto block = sampleBlock(kBlockCases[3]);
    block->level = 7;
    Bytes bytes;
    block->serializeTo(bytes);
    // The writer stores the level value as given.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), le(7, 4));
    SingleBlock<DataType::CIPHER> read(bytes);
    // The reader maps any nonzero level to 1 and still reads the prime-1 arrays.
    EXPECT_EQ(read.level, 1u);
    EXPECT_EQ(read.getPoly(0, 1), block->getPoly(0, 1));
}

TEST(BlockRecord, InputEndingEarlyIsRefused) {
    Bytes bytes;
    sampleBlock(kBlockCases[3])->serializeTo(bytes);
    // Cuts fall at empty input, inside the header, one byte short of it, at the header alone, 100
    // bytes into the fourth array, and one byte before the end; the stream and byte readers must
    // both refuse each.
    for (std::size_t cut : {std::size_t{0}, std::size_t{12}, std::size_t{44}, std::size_t{45},
                            std::size_t{45 + 32768 * 3 + 100}, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<long>(cut));
        std::istringstream is(toString(prefix));
        EXPECT_THROW(SingleBlock<DataType::CIPHER>{is}, InvalidInputError);
        EXPECT_THROW(SingleBlock<DataType::CIPHER>{prefix}, InvalidInputError);
    }
    std::istringstream empty;
    expectError<InvalidInputError>([&] { SingleBlock<DataType::PLAIN>{empty}; },
                                   "[InvalidInputError] Input ends early in block record header: needed 45 "
                                   "bytes, got 0");
}

namespace {

// These are the same layouts as the block cases, without a fixed size, because a matrix record's
// size depends on its item count.
struct MatrixCase {
    DataType type;
    std::uint32_t level;
    Pairs order;
};

const MatrixCase kMatrixCases[] = {
    {DataType::PLAIN, 0, {{0, 0}}},
    {DataType::PLAIN, 1, {{0, 0}, {0, 1}}},
    {DataType::CIPHER, 0, {{1, 0}, {0, 0}}},
    {DataType::CIPHER, 1, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}},
};

std::shared_ptr<IData> makeMatrix(DataType type, int level) {
    if (type == DataType::PLAIN) return std::make_shared<Matrix<DataType::PLAIN>>(level);
    return std::make_shared<Matrix<DataType::CIPHER>>(level);
}

// coefficients sets how many values each vector holds, independently of itemCount, so tests can
// give a matrix more or fewer values than its count needs.
std::shared_ptr<IData> sampleMatrix(const MatrixCase& c, std::uint64_t itemCount, std::size_t coefficients) {
    auto m = makeMatrix(c.type, static_cast<int>(c.level));
    m->itemCount = itemCount;
    m->rank = 64;
    m->degree = 4096;
    for (std::size_t i = 0; i < c.order.size(); ++i)
        m->getPoly(c.order[i].first, c.order[i].second) = patternVector(20 + i, coefficients);
    return m;
}

Bytes matrixHeader(std::uint32_t level, std::uint64_t itemCount, std::uint64_t rank, std::uint64_t degree) {
    Bytes out = le(level, 4);
    append(out, le(itemCount, 8));
    append(out, le(rank, 8));
    append(out, le(degree, 8));
    return out;
}

} // namespace

TEST(MatrixRecord, WholePolynomialsPerVectorInRecordOrder) {
    struct Count {
        std::uint64_t items;
        std::size_t polys;
    };
    for (const MatrixCase& c : kMatrixCases)
        for (const Count& n : {Count{1, 1}, Count{4096, 1}, Count{4097, 2}}) {
            SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " level " << c.level << " items " << n.items);
            const std::size_t coefficients = n.polys * 4096;
            const auto m = sampleMatrix(c, n.items, coefficients);
            Bytes expected = matrixHeader(c.level, n.items, 64, 4096);
            for (const auto& [poly, prime] : c.order) append(expected, m->getPolyData(poly, prime), coefficients);

            std::ostringstream os;
            m->serializeTo(os);
            const Bytes bytes = toBytes(os.str());
            // 28 header bytes = 4-byte level + three 8-byte fields, then 32768 bytes per
            // polynomial per vector; for example, cipher level 1 with 4097 items gives 28 + 4 * 2
            // * 32768.
            ASSERT_EQ(bytes.size(), 28 + c.order.size() * n.polys * 32768);
            EXPECT_EQ(bytes, expected);

            // Reading into a level-1 matrix checks that the level is taken from the record, not
            // kept from the target.
            auto read = makeMatrix(c.type, 1);
            read->deserializeFrom(bytes);
            EXPECT_EQ(read->level, c.level);
            EXPECT_EQ(read->itemCount, n.items);
            EXPECT_EQ(read->rank, 64u);
            EXPECT_EQ(read->degree, 4096u);
            for (const auto& [poly, prime] : c.order) EXPECT_EQ(read->getPoly(poly, prime), m->getPoly(poly, prime));
        }
}

TEST(MatrixRecord, WritesExactlyTheItemCountsPolynomials) {
    const auto m = sampleMatrix(kMatrixCases[2], 100, 3 * 4096); // holds more than one polynomial needs
    Bytes bytes(3, 0);
    m->serializeTo(bytes);
    Bytes expected(3, 0);
    append(expected, matrixHeader(0, 100, 64, 4096));
    // Only the first 4096 coefficients of each vector are written, because 100 items need one
    // polynomial.
    append(expected, m->getPolyData(1, 0), 4096);
    append(expected, m->getPolyData(0, 0), 4096);
    EXPECT_EQ(bytes, expected);

    // Holding one coefficient fewer than 100 items need makes the writer refuse.
    m->getPoly(0, 0).resize(4095);
    std::ostringstream os;
    expectError<InvalidInputError>([&] { m->serializeTo(os); },
                                   "[InvalidInputError] Matrix holds 4095 coefficients per vector, its item count "
                                   "needs 4096");
    m->degree = 0;
    expectError<InvalidInputError>([&] { m->serializeTo(os); },
                                   "[InvalidInputError] Matrix degree must be 4096, got 0");
    // Both checks run before any byte is written, so the stream stays empty.
    EXPECT_TRUE(os.str().empty());
}

TEST(MatrixRecord, BadOrLyingHeadersAreRefusedWithoutHugeAllocations) {
    Matrix<DataType::CIPHER> m(0);
    // Wrong degree with an item count that would need exabytes: refused before sizing.
    Bytes wrongDegree = matrixHeader(0, ~0ULL, 64, 4095);
    // The degree is checked before the item count is used to size anything.
    expectError<InvalidInputError>([&] { m.deserializeFrom(wrongDegree); },
                                   "[InvalidInputError] Matrix degree must be 4096, got 4095");
    // An all-ones count is refused outright instead of being turned into a buffer size.
    expectError<InvalidInputError>([&] { m.deserializeFrom(matrixHeader(0, ~0ULL, 64, 4096)); },
                                   "[InvalidInputError] Matrix item count 18446744073709551615 is too large");

    // 2^40 items announced (16 TiB per vector), one polynomial delivered.
    Bytes lying = matrixHeader(1, 1ULL << 40, 64, 4096);
    append(lying, patternVector(1, 4096).data(), 4096);
    // A count far beyond the bytes present must fail from both the byte form and the stream form.
    EXPECT_THROW(m.deserializeFrom(lying), InvalidInputError);
    std::istringstream is(toString(lying));
    EXPECT_THROW(m.deserializeFrom(is), InvalidInputError);

    Bytes shortHeader = matrixHeader(0, 1, 64, 4096);
    shortHeader.pop_back();
    EXPECT_THROW(m.deserializeFrom(shortHeader), InvalidInputError);
    // After several failed reads the matrix still has its initial item count and empty arrays.
    EXPECT_EQ(m.itemCount, 0u); // nothing committed by failed reads
    EXPECT_TRUE(m.getPoly(0, 0).empty());
}
