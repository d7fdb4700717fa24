#pragma once

#include <zok/Export.hpp>
#include <zok/SingleQuery.hpp>

#include <iosfwd>
#include <memory>
#include <vector>

namespace zok {

namespace detail {
struct Query;
}

// An encoded or encrypted query: one or more blocks. Copies share the query.
class ZOK_API Query {
public:
    explicit Query(std::shared_ptr<detail::Query> impl);

    // Number of blocks.
    unsigned long size() const;
    // Level (0: Q only, 1: Q and P) of the first block.
    unsigned long getLevel() const;
    // Low 32 bits of the vector dimension recorded in the first block.
    unsigned long getShowDim() const;
    // Low 32 bits of the item count of the first block.
    unsigned int getInnerItemCount() const;
    // Block i, shared with this query.
    SingleQuery getSingleQuery(unsigned long i) const;

    // A query sharing the given blocks, in order.
    static Query makeFromBlocks(const std::vector<SingleQuery>& blocks);

    static void serializeTo(const Query& query, std::ostream& os);
    static void serializeTo(const std::vector<SingleQuery>& blocks, std::ostream& os);
    static Query deserializeFrom(std::istream& is);
    // A u32 count, then that many query records.
    static void serializeVectorTo(const std::vector<Query>& queries, std::ostream& os);
    static std::vector<Query> deserializeVectorFrom(std::istream& is);

private:
    std::shared_ptr<detail::Query> impl_;
    friend std::shared_ptr<detail::Query>& getImpl(Query&);
    friend const std::shared_ptr<detail::Query>& getImpl(const Query&);
};

} // namespace zok
