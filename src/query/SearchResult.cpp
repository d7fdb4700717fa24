/*
 * Implements the public SearchResult handle over a shared detail::SearchResult. Each accessor
 * first checks the handle with requireHandle. Serialization passes the detail result to the tagged
 * result record functions.
 */
#include "base/RequireHandle.hpp"
#include "query/SearchResultImpl.hpp"

#include <zok/Error.hpp>
#include <zok/SearchResult.hpp>

#include <stdexcept>

namespace zok {

std::shared_ptr<detail::SearchResult>& getImpl(SearchResult& r) { return r.impl_; }
const std::shared_ptr<detail::SearchResult>& getImpl(const SearchResult& r) { return r.impl_; }

namespace {
const detail::SearchResult& requireImpl(const std::shared_ptr<detail::SearchResult>& impl) {
    return detail::requireHandle(impl, "SearchResult");
}
} // namespace

SearchResult::SearchResult(std::shared_ptr<detail::SearchResult> impl) : impl_(std::move(impl)) {}

unsigned int SearchResult::getItemCount() const {
    const detail::SearchResult& r = requireImpl(impl_);
    // Matrix and compact forms report the sender's stated itemCount, which may be 0; the
    // inner-product form reports the count stored in its scores.
    if (r.isMatrixForm() || r.isCompactForm()) return r.itemCount;
    if (!r.payload || !r.payload->ip) throw NotSupportedError("ip value is null");
    return static_cast<unsigned int>(r.payload->ip->itemCount);
}

bool SearchResult::isMatrixForm() const { return requireImpl(impl_).isMatrixForm(); }
bool SearchResult::isCompactForm() const { return requireImpl(impl_).isCompactForm(); }

void SearchResult::serializeTo(const SearchResult& result, std::ostream& os) {
    detail::utils::serializeResultTo(requireImpl(result.impl_), os);
}

SearchResult SearchResult::deserializeFrom(std::istream& is) {
    return SearchResult(std::make_shared<detail::SearchResult>(detail::utils::deserializeResultFrom(is)));
}

} // namespace zok
