/*
 * Writes and reads the tagged result record of a SearchResult. The writer picks the form in a
 * fixed order: matrix, then compact, then inner product. It writes the tag and item count before
 * the form's own body. The reader checks the tag, reads the count and builds a fresh SearchResult
 * for that form.
 */
#include "io/RecordIO.hpp"
#include "query/SearchResultImpl.hpp"
#include "query/Matrix.hpp"

#include <zok/Error.hpp>

#include <stdexcept>

namespace zok::detail::utils {

namespace {
constexpr std::uint8_t kInnerProductTag = 0;
constexpr std::uint8_t kMatrixFormTag = 1;
constexpr std::uint8_t kCompactFormTag = 2;
} // namespace

void serializeResultTo(const SearchResult& r, std::ostream& os) {
    if (r.isMatrixForm()) {
        recordio::writeValue(os, kMatrixFormTag);
        recordio::writeValue(os, r.itemCount);
        return r.serializeMatrixTo(os);
    }
    if (r.isCompactForm()) {
        r.payload->compact->checkWritable();
        recordio::writeValue(os, kCompactFormTag);
        recordio::writeValue(os, r.payload->compact->itemCount);
        return serializeCompactScoresTo(*r.payload->compact, os);
    }
    const IData* ip = r.payload ? r.payload->ip.get() : nullptr;
    // An unknown count (0) is replaced by the scores' own itemCount; for example, itemCount 0 with
    // ip->itemCount 9000 writes 9000.
    const std::uint32_t count =
        r.itemCount == 0 && ip != nullptr ? static_cast<std::uint32_t>(ip->itemCount) : r.itemCount;
    recordio::writeValue(os, kInnerProductTag);
    recordio::writeValue(os, count);
    if (ip == nullptr) throw NotSupportedError("Invalid type for result serialization");
    ip->serializeTo(os);
}

SearchResult deserializeResultFrom(std::istream& is) {
    const auto tag = recordio::readValue<std::uint8_t>(is, "result record tag");
    if (tag != kInnerProductTag && tag != kMatrixFormTag && tag != kCompactFormTag)
        throw std::runtime_error("Unknown result type tag");
    const auto count = recordio::readValue<std::uint32_t>(is, "result record item count");
    if (tag == kCompactFormTag) {
        SearchResult result{count, std::make_shared<IPSearchResult>()};
        // The record's count is passed to the compact reader and is also kept as the result's
        // itemCount.
        result.payload->compact = std::make_shared<const CompactScores>(deserializeCompactScoresFrom(is, count));
        return result;
    }
    if (tag == kMatrixFormTag) {
        SearchResult result{count, std::make_shared<IPSearchResult>()};
        result.deserializeMatrixFrom(is);
        return result;
    }
    auto scores = std::make_shared<Matrix<DataType::CIPHER>>(0);
    scores->deserializeFrom(is);
    SearchResult result;
    // A stored count of 0 falls back to the itemCount read with the scores matrix.
    result.itemCount = count != 0 ? count : static_cast<std::uint32_t>(scores->itemCount);
    result.payload = std::make_shared<IPSearchResult>(IPSearchResult{std::move(scores)});
    return result;
}

} // namespace zok::detail::utils
