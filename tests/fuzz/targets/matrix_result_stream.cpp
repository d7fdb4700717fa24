// Matrix-form result streams, read through the public result reader: the input is the
// stream after the record tag, which the target puts in front.
#include "HemSeeds.hpp"
#include "SeedObjects.hpp"

#include "query/SearchResultImpl.hpp"

#include <zok/SearchResult.hpp>

namespace zok::fuzz {
namespace {

const Bytes kMatrixFormTag(1, '\x01');

// The stream without its tag; a written matrix-form result must start with it.
Bytes writeBack(const SearchResult& result) {
    const Bytes written = writtenBy([&](std::ostream& out) { SearchResult::serializeTo(result, out); });
    if (written.compare(0, kMatrixFormTag.size(), kMatrixFormTag) != 0)
        finding("matrix-form result written without its tag");
    return written.substr(kMatrixFormTag.size());
}

// A stream of no matrices reads as the empty inner-product result, which refuses to
// be used or written (NotSupportedError); every other accepted stream is written back.
Bytes readAndWrite(const Bytes& stream) {
    auto in = inputOf(kMatrixFormTag + stream);
    const SearchResult result = SearchResult::deserializeFrom(in);
    result.getItemCount();
    return writeBack(result);
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

SearchResult matrixResult(std::uint32_t itemCount, std::vector<hem::CTMatrix<HemElement>> matrices) {
    auto payload = std::make_shared<detail::IPSearchResult>();
    payload->matrices = std::move(matrices);
    return SearchResult(std::make_shared<detail::SearchResult>(detail::SearchResult{itemCount, payload}));
}

// One matrix, and every seed matrix in one stream.
std::vector<Bytes> seeds() {
    const auto matrices = seedCipherMatrices();
    return {writeBack(matrixResult(1, {matrices.front()})), writeBack(matrixResult(9, matrices))};
}

} // namespace
ZOK_FUZZ_TARGET(matrix_result_stream, seeds, run);
} // namespace zok::fuzz
