// Matrix-mode query records, read through the public query reader: the input is the
// record after its tag, which the target puts in front.
#include "HemSeeds.hpp"
#include "SeedObjects.hpp"

#include "query/MatrixModeQuery.hpp"

namespace zok::fuzz {
namespace {

const Bytes kTag(1, static_cast<char>(detail::utils::kMatrixModeTag));

// The record without its tag; a written matrix-mode query must start with it.
Bytes writeBack(const Query& query) {
    const Bytes written = writtenBy([&](std::ostream& out) { Query::serializeTo(query, out); });
    if (written.compare(0, kTag.size(), kTag) != 0) finding("matrix-mode query written without its tag");
    return written.substr(kTag.size());
}

// An accepted record is a query whose matrix holds its inner items.
Bytes readAndWrite(const Bytes& record) {
    auto in = inputOf(kTag + record);
    const Query query = Query::deserializeFrom(in);
    const auto matrix = query.getMatrix();
    if (query.getInnerItemCount() == 0 || query.getInnerItemCount() > matrix.cols())
        finding("matrix-mode query accepted with inner items outside its matrix");
    return writeBack(query);
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

Query matrixQuery(const hem::CTMatrix<HemElement>& matrix, std::uint32_t inner, std::uint32_t total) {
    auto impl = std::make_shared<detail::Query>();
    impl->matrix = std::make_shared<hem::CTMatrix<HemElement>>(matrix);
    impl->innerItemCount = inner;
    impl->queryCount = total;
    return Query(impl);
}

// One item of one, and all columns of a larger count, for each matrix shape.
std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    for (const auto& matrix : seedCipherMatrices()) {
        const auto columns = static_cast<std::uint32_t>(matrix.cols());
        out.push_back(writeBack(matrixQuery(matrix, 1, 1)));
        out.push_back(writeBack(matrixQuery(matrix, columns, columns + 3)));
    }
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(matrix_query_stream, seeds, run);
} // namespace zok::fuzz
