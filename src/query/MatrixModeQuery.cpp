/*
 * Validates, writes and reads matrix-mode queries, which carry one ciphertext matrix instead of
 * single blocks, and exposes that matrix through the public Query handle. Both writing and reading
 * run requireMatrixModeQuery; reading does so only after the matrix is loaded.
 */
#include "query/MatrixModeQuery.hpp"
#include "base/RequireHandle.hpp"
#include "query/CipherMatrixShape.hpp"
#include "io/RecordIO.hpp"

#include <zok/Error.hpp>
#include <zok/Query.hpp>

#include <stdexcept>

namespace zok {

namespace detail::utils {

void requireMatrixModeQuery(const Query& q) {
    if (!q.matrix) throw InvalidInputError("A matrix-mode query needs a matrix");
    requireCipherMatrix(*q.matrix);
    const unsigned long columns = q.matrix->cols();
    // innerItemCount must lie in 1 .. min(queryCount, columns); for example, 5 items need at least
    // 5 queries and a matrix of at least 5 columns.
    if (q.innerItemCount == 0 || q.innerItemCount > q.queryCount || q.innerItemCount > columns)
        throw InvalidInputError("Matrix-mode query of ", q.innerItemCount, " items out of ", q.queryCount,
                                " in a matrix of ", columns, " columns is inconsistent");
}

void serializeMatrixModeQueryTo(const Query& q, std::ostream& os) {
    if (!q.blocks.empty())
        throw NotSupportedError("Query serialization does not support mixed single and matrix blocks");
    requireMatrixModeQuery(q);
    recordio::writeValue(os, kMatrixModeTag);
    recordio::writeValue(os, q.innerItemCount);
    recordio::writeValue(os, q.queryCount);
    q.matrix->save(os);
}

// Reading starts at the item count; the matrix-mode tag written by serializeMatrixModeQueryTo is
// not consumed here.
Query deserializeMatrixModeQueryFrom(std::istream& is) {
    Query q;
    q.innerItemCount = recordio::readValue<std::uint32_t>(is, "matrix-mode query item count");
    q.queryCount = recordio::readValue<std::uint32_t>(is, "matrix-mode query count");
    q.matrix = std::make_shared<hem::CTMatrix<unsigned long>>();
    q.matrix->load(is);
    requireMatrixModeQuery(q);
    return q;
}

} // namespace detail::utils

// Returns the matrix by value, and throws when the query holds none.
hem::CTMatrix<unsigned long> Query::getMatrix() const {
    const detail::Query& query = detail::requireHandle(impl_, "Query::getMatrix");
    if (!query.matrix) throw std::runtime_error("Query::getMatrix: no matrix present");
    return *query.matrix;
}

} // namespace zok
