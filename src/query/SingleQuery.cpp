#include "query/IQuery.hpp"

#include <zok/SingleQuery.hpp>

#include <stdexcept>

namespace zok {

std::shared_ptr<detail::IQuery>& getImpl(SingleQuery& q) { return q.impl_; }
const std::shared_ptr<detail::IQuery>& getImpl(const SingleQuery& q) { return q.impl_; }

SingleQuery::SingleQuery(std::shared_ptr<detail::IQuery> impl) : impl_(std::move(impl)) {}

unsigned int SingleQuery::getItemCount() const {
    if (!impl_) throw std::runtime_error("SingleQuery: empty block implementation");
    return static_cast<unsigned int>(impl_->itemCount);
}

} // namespace zok
