/*
 * Tests the search-result record: a tag byte, a 4-byte little-endian item count, then the cipher
 * scores matrix's own record. scores builds a two-vector cipher matrix holding enough whole
 * 4096-coefficient polynomials for its item count, and makeResult wraps it with a stated count in
 * a SearchResult handle. The stated count and the matrix's count can differ: the writer
 * substitutes the matrix's count when the stated one is zero, and getItemCount answers from the
 * matrix. Bad tags, truncation, a null matrix or a null handle must throw.
 */
#include "QueryTestUtil.hpp"

#include "query/SearchResultImpl.hpp"
#include "query/Matrix.hpp"

#include <zok/Error.hpp>
#include <zok/SearchResult.hpp>

using namespace zok;
using namespace zok::test;

namespace {

std::shared_ptr<detail::Matrix<DataType::CIPHER>> scores(std::uint64_t itemCount) {
    // Rounds up to whole polynomials: 300 items give 4096 coefficients, and 8193 give 12288.
    const std::size_t coefficients = (itemCount + 4095) / 4096 * 4096;
    auto m = std::make_shared<detail::Matrix<DataType::CIPHER>>(patternVector(1, coefficients),
                                                                patternVector(2, coefficients));
    m->itemCount = itemCount;
    m->rank = 128;
    m->degree = 4096;
    return m;
}

SearchResult makeResult(std::uint32_t itemCount, std::shared_ptr<detail::IData> ip) {
    auto impl = std::make_shared<detail::SearchResult>();
    impl->itemCount = itemCount;
    impl->payload = std::make_shared<detail::IPSearchResult>(detail::IPSearchResult{std::move(ip)});
    return SearchResult(impl);
}

std::string serialized(const SearchResult& r) {
    std::ostringstream os;
    SearchResult::serializeTo(r, os);
    return os.str();
}

SearchResult read(const std::string& bytes) {
    std::istringstream is(bytes);
    return SearchResult::deserializeFrom(is);
}

} // namespace

TEST(ResultRecord, TagCountThenScoresMatrix) {
    const auto m = scores(300);
    const Bytes bytes = toBytes(serialized(makeResult(0, m)));
    // 300 is 0x012C, written little-endian as 0x2C, 0x01 after tag 0.
    Bytes expected = {0x00, 0x2C, 0x01, 0x00, 0x00}; // item count 300 taken from the matrix
    Bytes record;
    m->serializeTo(record);
    append(expected, record);
    // Two vectors of one polynomial each: 5 + 28-byte matrix header + 2 * 32768.
    ASSERT_EQ(bytes.size(), 5u + 28 + 2 * 32768);
    EXPECT_EQ(bytes, expected);

    const SearchResult back = read(toString(bytes));
    EXPECT_EQ(back.getItemCount(), 300u);
    EXPECT_EQ(getImpl(back)->itemCount, 300u);
    const auto& ip = *getImpl(back)->payload->ip;
    EXPECT_EQ(ip.getDataType(), DataType::CIPHER);
    EXPECT_EQ(ip.getPoly(1, 0), m->getPoly(1, 0));
    EXPECT_EQ(ip.getPoly(0, 0), m->getPoly(0, 0));
}

TEST(ResultRecord, StatedCountIsWrittenButTheMatrixAnswers) {
    const std::string bytes = serialized(makeResult(5, scores(300)));
    EXPECT_EQ(toBytes(bytes.substr(0, 5)), (Bytes{0x00, 0x05, 0x00, 0x00, 0x00}));
    const SearchResult back = read(bytes);
    // The stored count is the one in the record, yet getItemCount still reports the matrix's 300.
    EXPECT_EQ(getImpl(back)->itemCount, 5u);
    EXPECT_EQ(back.getItemCount(), 300u);

    std::string unstated = bytes;
    unstated[1] = 0; // count 0: the reader takes it from the matrix
    EXPECT_EQ(getImpl(read(unstated))->itemCount, 300u);
}

TEST(ResultRecord, SeveralCiphertextsRoundTrip) {
    const auto m = scores(2 * 4096 + 1);
    const std::string bytes = serialized(makeResult(0, m));
    // 8193 items need three polynomials per vector, so the record holds 2 * 3 * 32768 coefficient
    // bytes.
    ASSERT_EQ(bytes.size(), 5u + 28 + 2 * 3 * 32768);
    const SearchResult back = read(bytes);
    EXPECT_EQ(back.getItemCount(), 8193u);
    // Re-serializing the result that was read reproduces the input bytes exactly.
    EXPECT_EQ(serialized(back), bytes);
}

TEST(ResultRecord, BadTagsAndTruncationAreRefused) {
    expectError<std::runtime_error>([] { read("\x03"); }, "Unknown result type tag"); // 2 is the compact form
    // A known tag with a count but no matrix after it is treated as truncation, not as an unknown
    // type.
    EXPECT_THROW(read(std::string("\x01\x00\x00\x00\x00", 5)), InvalidInputError);    // no matrix stream
    const std::string bytes = serialized(makeResult(0, scores(10)));
    // Cut 3 ends inside the count, 5 keeps only the tag and count, and 20 ends inside the matrix
    // header.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{5}, std::size_t{20}, bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(read(bytes.substr(0, cut)), InvalidInputError);
    }
}

TEST(ResultRecord, MissingDataIsRefused) {
    std::ostringstream os;
    expectError<NotSupportedError>([&] { SearchResult::serializeTo(makeResult(4, nullptr), os); },
                                   "[NotSupportedError] Invalid type for result serialization");
    expectError<NotSupportedError>([] { makeResult(4, nullptr).getItemCount(); },
                                   "[NotSupportedError] ip value is null");
    const SearchResult empty(nullptr);
    expectError<NotSupportedError>([&] { empty.getItemCount(); }, "[NotSupportedError] Handle is null");
    expectError<NotSupportedError>([&] { SearchResult::serializeTo(empty, os); }, "[NotSupportedError] Handle is null");
}
