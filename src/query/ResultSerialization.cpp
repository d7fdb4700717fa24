#include "io/RecordIO.hpp"
#include "query/SearchResultImpl.hpp"
#include "query/Matrix.hpp"

#include <zok/Error.hpp>

#include <stdexcept>

namespace zok::detail::utils {

namespace {
constexpr std::uint8_t kInnerProductTag = 0;
constexpr std::uint8_t kMatrixFormTag = 1;
} // namespace

void serializeResultTo(const SearchResult& r, std::ostream& os) {
    if (r.isMatrixForm()) {
        recordio::writeValue(os, kMatrixFormTag);
        recordio::writeValue(os, r.itemCount);
        return r.serializeMatrixTo(os);
    }
    const IData* ip = r.payload ? r.payload->ip.get() : nullptr;
    const std::uint32_t count =
        r.itemCount == 0 && ip != nullptr ? static_cast<std::uint32_t>(ip->itemCount) : r.itemCount;
    recordio::writeValue(os, kInnerProductTag);
    recordio::writeValue(os, count);
    if (ip == nullptr) throw NotSupportedError("Invalid type for result serialization");
    ip->serializeTo(os);
}

SearchResult deserializeResultFrom(std::istream& is) {
    const auto tag = recordio::readValue<std::uint8_t>(is, "result record tag");
    if (tag != kInnerProductTag && tag != kMatrixFormTag) throw std::runtime_error("Unknown result type tag");
    const auto count = recordio::readValue<std::uint32_t>(is, "result record item count");
    if (tag == kMatrixFormTag) {
        SearchResult result{count, std::make_shared<IPSearchResult>()};
        result.deserializeMatrixFrom(is);
        return result;
    }
    auto scores = std::make_shared<Matrix<DataType::CIPHER>>(0);
    scores->deserializeFrom(is);
    SearchResult result;
    result.itemCount = count != 0 ? count : static_cast<std::uint32_t>(scores->itemCount);
    result.payload = std::make_shared<IPSearchResult>(IPSearchResult{std::move(scores)});
    return result;
}

} // namespace zok::detail::utils
