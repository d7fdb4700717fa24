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
// Every member but getMatrix may throw:
// @throws std::runtime_error "Query::block: empty Query implementation" for an empty handle.
class ZOK_API Query {
public:
    explicit Query(std::shared_ptr<detail::Query> impl);

    // Number of blocks; matrix mode: number of vectors of the batch.
    unsigned long size() const;
    // Level (0: Q only, 1: Q and P) of the first block; matrix mode: of the matrix.
    // This and the next two throw std::out_of_range for a query without blocks.
    unsigned long getLevel() const;
    // Low 32 bits of the vector dimension recorded in the first block; matrix
    // mode: the matrix's row count.
    unsigned long getShowDim() const;
    // Low 32 bits of the item count of the first block; matrix mode: the number
    // of vectors in the matrix.
    unsigned int getInnerItemCount() const;
    // Block i, shared with this query (a matrix-mode query has no blocks).
    // @throws std::out_of_range "Query::block: index out of range" for i >= size().
    SingleQuery getSingleQuery(unsigned long i) const;
    // A deep copy of the matrix of a matrix-mode query.
    // @throws std::runtime_error "Query::getMatrix: empty Query implementation" for an
    //         empty handle.
    // @throws std::runtime_error "Query::getMatrix: no matrix present" for a block query.
    hem::CTMatrix<unsigned long> getMatrix() const;

    // A query sharing the given blocks, in order.
    // @throws InvalidInputError "Cannot make a query from an empty single query".
    static Query makeFromBlocks(const std::vector<SingleQuery>& blocks);

    // @throws InvalidInputError for a query without blocks, with an empty block, or with
    //         blocks of different data types.
    // @throws InvalidAccessError for a query holding 128-bit (shared-a) blocks.
    // @throws NotSupportedError for a query mixing blocks and a matrix.
    static void serializeTo(const Query& query, std::ostream& os);
    static void serializeTo(const std::vector<SingleQuery>& blocks, std::ostream& os);
    // Reads every query form: blocks (tag 0), matrix (tag 1) and seeded blocks (tag 2, the
    // compact form of Encryptor::encryptCompact, whose uniform halves are expanded here).
    // @throws InvalidInputError "Input ends early in ..." for a stream cut short, for
    //         lengths or counts the record cannot hold, for an unknown tag ("Unknown query
    //         record tag 3") and for a damaged seeded record (its marker, modulus, level or
    //         a residue not below Q).
    // @throws NotSupportedError for a data type that names no block kind, or 128-bit
    //         blocks ("To be updated after shared-a feature done").
    // A matrix-mode record cut short inside its matrix throws cereal's exception, a
    // std::runtime_error.
    static Query deserializeFrom(std::istream& is);
    // A u32 count, then that many query records. Throws as the single forms.
    static void serializeVectorTo(const std::vector<Query>& queries, std::ostream& os);
    static std::vector<Query> deserializeVectorFrom(std::istream& is);

private:
    std::shared_ptr<detail::Query> impl_;
    friend std::shared_ptr<detail::Query>& getImpl(Query&);
    friend const std::shared_ptr<detail::Query>& getImpl(const Query&);
};

} // namespace zok
