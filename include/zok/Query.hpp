#pragma once

#include <zok/Export.hpp>
#include <zok/SingleQuery.hpp>
#include <zok/hem/CTMatrix.hpp>

#include <iosfwd>
#include <memory>
#include <vector>

namespace zok {

namespace detail {
struct Query;
}

// An encoded or encrypted query: one or more blocks, or in the matrix mode
// (EvalMode::MM) an encrypted matrix of query vectors. Copies share the query.
class ZOK_API Query {
public:
    explicit Query(std::shared_ptr<detail::Query> impl);

    // Number of blocks; matrix mode: number of vectors of the batch.
    unsigned long size() const;
    // Level (0: Q only, 1: Q and P) of the first block; matrix mode: of the matrix.
    unsigned long getLevel() const;
    // Low 32 bits of the vector dimension recorded in the first block; matrix
    // mode: the matrix's row count.
    unsigned long getShowDim() const;
    // Low 32 bits of the item count of the first block; matrix mode: the number
    // of vectors in the matrix.
    unsigned int getInnerItemCount() const;
    // Block i, shared with this query (a matrix-mode query has no blocks).
    SingleQuery getSingleQuery(unsigned long i) const;
    // A deep copy of the matrix of a matrix-mode query; std::runtime_error for a
    // query without implementation or without matrix.
    hem::CTMatrix<unsigned long> getMatrix() const;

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
