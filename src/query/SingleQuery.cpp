/*
 * A public query handle that forwards to a shared implementation, with getImpl giving internal
 * code that pointer.
 */
#include "base/RequireHandle.hpp"
#include "query/IQuery.hpp"

#include <zok/SingleQuery.hpp>

namespace zok {

std::shared_ptr<detail::IQuery>& getImpl(SingleQuery& q) { return q.impl_; }
const std::shared_ptr<detail::IQuery>& getImpl(const SingleQuery& q) { return q.impl_; }

SingleQuery::SingleQuery(std::shared_ptr<detail::IQuery> impl) : impl_(std::move(impl)) {}

unsigned int SingleQuery::getItemCount() const {
    // The count is narrowed to unsigned int.
    return static_cast<unsigned int>(detail::requireHandle(impl_, "SingleQuery").itemCount);
}

} // namespace zok
