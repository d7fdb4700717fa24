/*
 * Wire-format tests for queries and search results that carry hem CTMatrix ciphertext matrices.
 * Helpers build a small two-entry matrix with known elements, wrap it in a detail::Query or
 * IPSearchResult, and round-trip it through the public serializeTo and deserializeFrom. The tests
 * fix the exact byte layout and the agreement rules that the accessors and writer enforce. They
 * also check that damaged input is refused while the allocation probe records no single allocation
 * of 1 MiB or more.
 */
#include "QueryTestUtil.hpp"
#include "hem/AllocationProbe.hpp"

#include "query/QueryImpl.hpp"
#include "query/SearchResultImpl.hpp"
#include "query/SingleBlock.hpp"

#include <zok/Error.hpp>
#include <zok/Query.hpp>
#include <zok/SearchResult.hpp>

#include <cereal/details/helpers.hpp>

#include <functional>

using namespace zok;
using namespace zok::test;

namespace {

using CipherMatrix = hem::CTMatrix<unsigned long>;

// Two entries of rows x cols elements, level 0, scale bits 25, modulus 97;
// element e of entry p is seed * 100 + p * 10 + e.
CipherMatrix smallMatrix(unsigned long rows, unsigned long cols, unsigned long seed) {
    // Arguments are the device, modulus list {97}, level 0, scale bits 25, rows, cols and 1; both
    // entries use the same builder.
    const hem::PTMatrixBuilder b{hem::Device{}, {97}, 0, 25, rows, cols, 1};
    CipherMatrix m({b, b});
    for (unsigned long p = 0; p < 2; ++p)
        for (unsigned long e = 0; e < rows * cols; ++e) m.data(p, 0)[e] = seed * 100 + p * 10 + e;
    return m;
}

Query matrixQuery(CipherMatrix m, std::uint32_t inner, std::uint32_t total) {
    auto impl = std::make_shared<detail::Query>();
    // inner and total become the inner item count and the query count that the reader later checks
    // against each other.
    impl->matrix = std::make_shared<CipherMatrix>(std::move(m));
    impl->innerItemCount = inner;
    impl->queryCount = total;
    return Query(impl);
}

SearchResult matrixResult(std::uint32_t itemCount, std::vector<CipherMatrix> matrices) {
    auto payload = std::make_shared<detail::IPSearchResult>();
    payload->matrices = std::move(matrices);
    return SearchResult(std::make_shared<detail::SearchResult>(detail::SearchResult{itemCount, payload}));
}

std::string serialized(const Query& q) {
    std::ostringstream os;
    Query::serializeTo(q, os);
    return os.str();
}

std::string serialized(const SearchResult& r) {
    std::ostringstream os;
    SearchResult::serializeTo(r, os);
    return os.str();
}

std::string listOf(const CipherMatrix& m) {
    std::ostringstream os;
    m.save(os);
    return os.str();
}

Query readQuery(const std::string& bytes) {
    std::istringstream is(bytes);
    return Query::deserializeFrom(is);
}

SearchResult readResult(const std::string& bytes) {
    std::istringstream is(bytes);
    return SearchResult::deserializeFrom(is);
}

// Offsets into the record of smallMatrix(2, 3, ·) inside a query record.
constexpr std::size_t kListStart = 9;               // after tag and both counts
constexpr std::size_t kEntryCount = kListStart + 1; // after the archive header byte
// The entry records follow the 8-byte entry count.
constexpr std::size_t kFirstRecord = kEntryCount + 8;
constexpr std::size_t kRecordBytes = 6 * 8 + 8 + 8 + 6 * 8; // header, modulus, array count, elements
constexpr std::size_t kSecondRecord = kFirstRecord + kRecordBytes;

std::string withU64(std::string bytes, std::size_t at, std::uint64_t value) {
    // le(value, 8) gives 8 little-endian bytes, which replace the field in a copy of the record.
    const Bytes v = le(value, 8);
    bytes.replace(at, 8, toString(v));
    return bytes;
}

std::string withU32(std::string bytes, std::size_t at, std::uint32_t value) {
    bytes.replace(at, 4, toString(le(value, 4)));
    return bytes;
}

} // namespace

TEST(MatrixModeQuery, RecordIsTagCountsThenMatrixList) {
    const Query q = matrixQuery(smallMatrix(2, 3, 1), 2, 5);
    // Tag 1, then inner item count 2 and query count 5 as 32-bit little-endian words, then the
    // archive header byte 1.
    Bytes expected = {0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01};
    append(expected, le(2, 8)); // entry count
    for (unsigned long p = 0; p < 2; ++p) {
        // Each entry has 8-byte fields: level 0, scale bits 25, rows 2, cols 3, two fields of 1,
        // modulus 97 and array count 6, followed by the six elements.
        for (std::uint64_t field : {0UL, 25UL, 2UL, 3UL, 1UL, 1UL, 97UL, 6UL}) append(expected, le(field, 8));
        for (unsigned long e = 0; e < 6; ++e) append(expected, le(100 + p * 10 + e, 8));
    }
    const std::string bytes = serialized(q);
    EXPECT_EQ(toBytes(bytes), expected);
    ASSERT_EQ(bytes.size(), kSecondRecord + kRecordBytes);

    const Query back = readQuery(bytes);
    EXPECT_EQ(back.size(), 5u);
    EXPECT_EQ(back.getInnerItemCount(), 2u);
    // showDim comes from the rows of the matrix entries, which is 2 here.
    EXPECT_EQ(back.getShowDim(), 2u);
    EXPECT_EQ(back.getLevel(), 0u);
    EXPECT_EQ(serialized(back), bytes);
    // A matrix query has no single blocks, so index 0 is out of range.
    EXPECT_THROW(back.getSingleQuery(0), std::out_of_range);
}

TEST(MatrixModeQuery, GetMatrixCopiesDeeplyAndNeedsAMatrix) {
    const Query q = matrixQuery(smallMatrix(2, 3, 1), 2, 2);
    CipherMatrix copy = q.getMatrix();
    // The stored first element stays 100 (seed 1, entry 0, element 0) after the copy is changed.
    copy.data(0, 0)[0] = 999;
    EXPECT_EQ(getImpl(q)->matrix->data(0, 0)[0], 100u);
    EXPECT_EQ(listOf(q.getMatrix()), listOf(*getImpl(q)->matrix));

    // A null implementation and an implementation without a matrix each throw runtime_error with
    // their own message.
    expectError<std::runtime_error>([] { Query(nullptr).getMatrix(); }, "Query::getMatrix: empty Query implementation");
    expectError<std::runtime_error>([] { Query(std::make_shared<detail::Query>()).getMatrix(); },
                                    "Query::getMatrix: no matrix present");
}

TEST(MatrixModeQuery, AccessorsApplyTheMatrixAgreementRules) {
    // The first entry has two moduli at level 1 and the second has one at level 0, so the levels
    // disagree.
    hem::CTMatrix<unsigned long> twoLevels({hem::PTMatrixBuilder{hem::Device{}, {97, 89}, 1, 25, 2, 3, 1},
                                            hem::PTMatrixBuilder{hem::Device{}, {97}, 0, 25, 2, 3, 1}});
    expectError<std::invalid_argument>([&] { matrixQuery(twoLevels, 1, 1).getLevel(); },
                                       "All data levels must have the same level.");
    hem::CTMatrix<unsigned long> twoShapes({hem::PTMatrixBuilder{hem::Device{}, {97}, 0, 25, 2, 3, 1},
                                            hem::PTMatrixBuilder{hem::Device{}, {97}, 0, 25, 4, 3, 1}});
    expectError<std::invalid_argument>([&] { matrixQuery(twoShapes, 1, 1).getShowDim(); },
                                       "All data levels must have the same number of rows.");
    expectError<std::invalid_argument>([] { matrixQuery(CipherMatrix(), 1, 1).getLevel(); }, "CTMatrix is empty.");

    // Neither can be written: the reader would refuse it.
    std::ostringstream os;
    // The writer checks agreement before writing anything, so the stream stays empty.
    EXPECT_THROW(Query::serializeTo(matrixQuery(twoShapes, 1, 1), os), std::invalid_argument);
    EXPECT_TRUE(os.str().empty());
}

TEST(MatrixModeQuery, MixedQueriesAreNotWritten) {
    auto impl = std::make_shared<detail::Query>();
    impl->matrix = std::make_shared<CipherMatrix>(smallMatrix(2, 3, 1));
    impl->innerItemCount = impl->queryCount = 1;
    // A query holding both a matrix and a single block is refused as a whole, and nothing is
    // written.
    impl->blocks.push_back(std::make_shared<detail::SingleBlock<DataType::CIPHER>>(0));
    std::ostringstream os;
    expectError<NotSupportedError>(
        [&] { Query::serializeTo(Query(impl), os); },
        "[NotSupportedError] Query serialization does not support mixed single and matrix blocks");
    EXPECT_TRUE(os.str().empty());
}

TEST(MatrixModeQuery, DamagedRecordsAreRefusedWithoutLargeAllocations) {
    const std::string good = serialized(matrixQuery(smallMatrix(2, 3, 1), 2, 5));
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(const std::exception&)> check;
    };
    // Three checks: the error type is InvalidInputError, the error is a cereal::Exception (the
    // truncated or oversized cases), or the message matches exactly.
    const auto invalidInput = [](const std::exception& e) {
        EXPECT_NE(dynamic_cast<const InvalidInputError*>(&e), nullptr) << e.what();
    };
    const auto shortRead = [](const std::exception& e) {
        EXPECT_NE(dynamic_cast<const cereal::Exception*>(&e), nullptr) << e.what();
    };
    const auto says = [](std::string text) {
        return [text](const std::exception& e) { EXPECT_EQ(std::string(e.what()), text); };
    };
    const std::vector<Case> cases = {
        {"ends inside the counts", good.substr(0, 6), invalidInput},
        {"ends inside the list", good.substr(0, kSecondRecord + 20), shortRead},
        {"ends one byte early", good.substr(0, good.size() - 1), shortRead},
        {"list announces a third entry", withU64(good, kEntryCount, 3), shortRead},
        {"list announces 2^63 entries", withU64(good, kEntryCount, 1ULL << 63), shortRead},
        {"list holds one entry", withU64(good.substr(0, kSecondRecord), kEntryCount, 1),
         says("A ciphertext matrix holds 2 plaintext matrices, not 1")},
        {"list holds no entry", withU64(good.substr(0, kFirstRecord), kEntryCount, 0), says("CTMatrix is empty.")},
        {"level announces 2^40 arrays", withU64(good, kSecondRecord, 1ULL << 40), shortRead},
        {"rows lie about the arrays", withU64(good, kFirstRecord + 16, 1ULL << 40),
         says("Stored array count 6 does not match rows * cols * numDecomp = 3298534883328.")},
        {"entries differ in scale", withU64(good, kSecondRecord + 8, 26),
         says("All data levels must have the same scale bits.")},
        {"more items than the batch", withU32(good, 1, 6), invalidInput},
        {"more items than columns", withU32(withU32(good, 5, 9), 1, 4), invalidInput},
        {"no items", withU32(good, 1, 0), invalidInput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The probe is reset for each case so every case's largest allocation is measured on its
        // own.
        hemtest::resetLargestAllocation();
        try {
            readQuery(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            c.check(e);
        }
        // Whatever the damaged counts claim, no single allocation may reach 1 MiB.
        EXPECT_LT(hemtest::largestAllocation(), 1UL << 20);
    }
}

TEST(MatrixFormResult, TagCountMarkerThenLists) {
    const CipherMatrix first = smallMatrix(2, 3, 1);
    const CipherMatrix second = smallMatrix(2, 3, 2);
    const std::string bytes = serialized(matrixResult(300, {first, second}));
    // Tag 1, item count 300 (0x012C) as a 32-bit word, marker byte 1, then the number of matrices
    // as 8 bytes.
    Bytes head = {0x01, 0x2C, 0x01, 0x00, 0x00, 0x01};
    append(head, le(2, 8));
    EXPECT_EQ(toBytes(bytes), [&] {
        Bytes all = head;
        // Each matrix then follows exactly as CTMatrix::save writes it.
        append(all, toBytes(listOf(first) + listOf(second)));
        return all;
    }());

    const SearchResult back = readResult(bytes);
    EXPECT_EQ(back.getItemCount(), 300u);
    ASSERT_EQ(getImpl(back)->payload->matrices.size(), 2u);
    EXPECT_EQ(listOf(getImpl(back)->payload->matrices[1]), listOf(second));
    EXPECT_EQ(serialized(back), bytes);
}

TEST(MatrixFormResult, DamagedStreamsAreRefused) {
    const std::string good = serialized(matrixResult(7, {smallMatrix(2, 3, 1)}));
    std::string unmarked = good;
    // Byte 5 is the matrix marker, and zeroing it is refused with its own message.
    unmarked[5] = 0;
    expectError<std::runtime_error>([&] { readResult(unmarked); }, "Invalid format: not a matrix stream");
    EXPECT_THROW(readResult(good.substr(0, 5)), InvalidInputError);
    EXPECT_THROW(readResult(good.substr(0, 10)), InvalidInputError);
    hemtest::resetLargestAllocation();
    // Bytes 6 to 13 hold the matrix count; all ones announces 2^64 - 1 lists while only one
    // follows.
    EXPECT_THROW(readResult(withU64(good, 6, ~0ULL)), cereal::Exception); // one list present of 2^64 - 1
    EXPECT_LT(hemtest::largestAllocation(), 1UL << 20);
    // 14 bytes of head plus 9 bytes of list start (header byte and entry count) plus one entry
    // record. Offset 15 is that list's entry count, set to 1.
    const std::string oneEntry = withU64(good.substr(0, 14 + 9 + kRecordBytes), 15, 1);
    expectError<std::invalid_argument>([&] { readResult(oneEntry); },
                                       "A ciphertext matrix holds 2 plaintext matrices, not 1");

    // Nothing is written for a matrix the reader would refuse.
    std::ostringstream os;
    EXPECT_THROW(SearchResult::serializeTo(matrixResult(1, {smallMatrix(2, 3, 1), CipherMatrix()}), os),
                 std::invalid_argument);
    // Validation fails after the tag and item count are written but before the marker and lists.
    EXPECT_EQ(os.str().size(), 5u); // tag and count only
}

TEST(MatrixFormResult, NoMatricesReadsBackAsAnEmptyInnerProductResult) {
    // Tag 1, item count 4, marker 1, then zero matrices.
    std::string bytes = {0x01, 0x04, 0x00, 0x00, 0x00, 0x01};
    bytes += toString(le(0, 8));
    const SearchResult back = readResult(bytes);
    EXPECT_EQ(getImpl(back)->itemCount, 4u);
    // The stored count reads back as 4, but the public getter and the writer refuse this empty
    // payload.
    expectError<NotSupportedError>([&] { back.getItemCount(); }, "[NotSupportedError] ip value is null");
    std::ostringstream os;
    expectError<NotSupportedError>([&] { SearchResult::serializeTo(back, os); },
                                   "[NotSupportedError] Invalid type for result serialization");
}
