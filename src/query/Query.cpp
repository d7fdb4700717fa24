/*
 * Implements the public Query handle over a shared detail::Query. Each accessor first checks that
 * the handle is set. It then reads the matrix fields when a matrix is present and the first block
 * otherwise. Serialization passes the detail query to the tagged record writer. A list of queries
 * is written as a u32 count followed by that many query records, and is read back with a capped
 * up-front reservation.
 */
#include "base/RequireHandle.hpp"
#include "query/QueryImpl.hpp"
#include "io/RecordIO.hpp"

#include <zok/Error.hpp>
#include <zok/Query.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace zok {

std::shared_ptr<detail::Query>& getImpl(Query& q) { return q.impl_; }
const std::shared_ptr<detail::Query>& getImpl(const Query& q) { return q.impl_; }

namespace {

const detail::Query& requireImpl(const std::shared_ptr<detail::Query>& impl) {
    return detail::requireHandle(impl, "Query");
}

// at(0) throws std::out_of_range when a block-mode query holds no blocks.
const detail::IQuery& firstBlock(const std::shared_ptr<detail::Query>& impl) { return *requireImpl(impl).blocks.at(0); }

} // namespace

Query::Query(std::shared_ptr<detail::Query> impl) : impl_(std::move(impl)) {}

unsigned long Query::size() const {
    const detail::Query& q = requireImpl(impl_);
    // Matrix mode reports the batch's queryCount, not innerItemCount; block mode reports the
    // number of blocks.
    return q.matrix ? q.queryCount : q.blocks.size();
}

unsigned long Query::getLevel() const {
    if (requireImpl(impl_).matrix) return impl_->matrix->level();
    return firstBlock(impl_).level;
}

unsigned long Query::getShowDim() const {
    if (requireImpl(impl_).matrix) return impl_->matrix->rows();
    return static_cast<std::uint32_t>(firstBlock(impl_).showDim);
}

unsigned int Query::getInnerItemCount() const {
    if (requireImpl(impl_).matrix) return impl_->innerItemCount;
    return static_cast<std::uint32_t>(firstBlock(impl_).itemCount);
}

SingleQuery Query::getSingleQuery(unsigned long i) const {
    const auto& blocks = requireImpl(impl_).blocks;
    if (i >= blocks.size()) throw std::out_of_range("Query::block: index out of range");
    return SingleQuery(blocks.at(i));
}

Query Query::makeFromBlocks(const std::vector<SingleQuery>& blocks) {
    auto impl = std::make_shared<detail::Query>();
    impl->blocks.reserve(blocks.size());
    for (const SingleQuery& block : blocks) {
        // An empty handle is refused at once; the partly built impl is discarded with the
        // exception.
        if (!getImpl(block)) throw InvalidInputError("Cannot make a query from an empty single query");
        impl->blocks.push_back(getImpl(block));
    }
    return Query(std::move(impl));
}

void Query::serializeTo(const Query& query, std::ostream& os) {
    detail::utils::serializeQueryTo(requireImpl(query.impl_), os);
}

void Query::serializeTo(const std::vector<SingleQuery>& blocks, std::ostream& os) {
    serializeTo(makeFromBlocks(blocks), os);
}

Query Query::deserializeFrom(std::istream& is) {
    return Query(std::make_shared<detail::Query>(detail::utils::deserializeQueryFrom(is)));
}

void Query::serializeVectorTo(const std::vector<Query>& queries, std::ostream& os) {
    // The count is written as u32, so larger lists are refused before any byte is written.
    if (queries.size() > std::numeric_limits<std::uint32_t>::max())
        throw InvalidInputError("Cannot serialize more than 2^32 - 1 queries in one list");
    detail::recordio::writeValue(os, static_cast<std::uint32_t>(queries.size()));
    for (const Query& query : queries) serializeTo(query, os);
}

std::vector<Query> Query::deserializeVectorFrom(std::istream& is) {
    const auto count = detail::recordio::readValue<std::uint32_t>(is, "query list count");
    std::vector<Query> queries;
    // A count read from the stream reserves at most cappedReserve's limit; the vector grows past
    // that only as query records actually parse.
    queries.reserve(detail::recordio::cappedReserve(count));
    for (std::uint32_t i = 0; i < count; ++i) queries.push_back(deserializeFrom(is));
    return queries;
}

} // namespace zok
