/*
 * Writes and reads the matrix stream of a SearchResult: a marker byte, a 64-bit matrix count, then
 * each matrix's own save/load output. The writer checks every matrix with requireCipherMatrix
 * before any byte is written. The reader builds the new list separately, checking each matrix as
 * it loads, and moves it into the payload only after all of them have been read. If any read
 * throws, the payload's existing matrices are left as they were.
 */
#include "query/CipherMatrixShape.hpp"
#include "io/RecordIO.hpp"
#include "query/SearchResultImpl.hpp"

#include <stdexcept>

namespace zok::detail {

namespace {
constexpr std::uint8_t kMatrixStreamMarker = 1;
}

void SearchResult::serializeMatrixTo(std::ostream& os) const {
    // A null payload is written as an empty stream, with marker 1 and count 0.
    static const std::vector<hem::CTMatrix<unsigned long>> none;
    const auto& matrices = payload ? payload->matrices : none;
    for (const auto& matrix : matrices) requireCipherMatrix(matrix);
    recordio::writeValue(os, kMatrixStreamMarker);
    recordio::writeValue(os, static_cast<std::uint64_t>(matrices.size()));
    for (const auto& matrix : matrices) matrix.save(os);
}

void SearchResult::deserializeMatrixFrom(std::istream& is) {
    if (recordio::readValue<std::uint8_t>(is, "matrix stream marker") != kMatrixStreamMarker)
        throw std::runtime_error("Invalid format: not a matrix stream");
    const auto count = recordio::readValue<std::uint64_t>(is, "matrix stream count");
    // Matrices are added one list at a time, so a false count costs no more
    // than the lists actually present.
    std::vector<hem::CTMatrix<unsigned long>> matrices;
    for (std::uint64_t i = 0; i < count; ++i) {
        matrices.emplace_back().load(is);
        requireCipherMatrix(matrices.back());
    }
    if (!payload) payload = std::make_shared<IPSearchResult>();
    payload->matrices = std::move(matrices);
}

} // namespace zok::detail
