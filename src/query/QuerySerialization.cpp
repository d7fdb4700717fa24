/*
 * Writes and reads the tagged query record, choosing the form in a fixed order. A query with a
 * matrix goes to the matrix-mode writer, and one with seeds goes to the seeded writer. Otherwise
 * the blocks are written as a block-mode record with a single shared data type. Reading consumes
 * the tag byte and passes matrix and seeded tags to their readers. For block mode it reads the
 * data type and count, then builds each block from the stream as a SingleBlock of that type.
 */
#include "query/MatrixModeQuery.hpp"
#include "query/QueryImpl.hpp"
#include "query/SeededQuery.hpp"
#include "query/SingleBlock.hpp"
#include "io/RecordIO.hpp"

#include <zok/Error.hpp>

#include <cstdint>
#include <limits>

namespace zok::detail::utils {

namespace {

constexpr std::uint8_t kBlockModeTag = 0;

// The record carries one data type for all blocks, so they must agree.
DataType commonDataType(const std::vector<std::shared_ptr<IQuery>>& blocks) {
    for (const auto& block : blocks)
        if (!block) throw InvalidInputError("Cannot serialize a query holding an empty block");
    // blocks is non-empty here because serializeQueryTo refuses an empty list before calling.
    const DataType type = blocks.front()->getDataType();
    for (const auto& block : blocks)
        if (block->getDataType() != type)
            throw InvalidInputError("Cannot serialize a query whose blocks differ in data type");
    if (blocks.size() > std::numeric_limits<std::uint32_t>::max())
        throw InvalidInputError("Cannot serialize more than 2^32 - 1 blocks in one query");
    return type;
}

template <DataType D>
std::vector<std::shared_ptr<IQuery>> readBlocks(std::istream& is, std::uint32_t count) {
    std::vector<std::shared_ptr<IQuery>> blocks;
    blocks.reserve(recordio::cappedReserve(count));
    // Blocks are constructed one at a time from the stream, so the vector grows only with blocks
    // that actually parse.
    for (std::uint32_t i = 0; i < count; ++i) blocks.push_back(std::make_shared<SingleBlock<D>>(is));
    return blocks;
}

} // namespace

void serializeQueryTo(const Query& q, std::ostream& os) {
    // The matrix is checked first, so a query holding both a matrix and seeds is written in matrix
    // mode.
    if (q.matrix) return serializeMatrixModeQueryTo(q, os);
    if (!q.seeds.empty()) return serializeSeededQueryTo(q, os);
    recordio::writeValue(os, kBlockModeTag);
    if (q.blocks.empty()) throw InvalidInputError("Cannot serialize empty single-query container");
    const DataType type = commonDataType(q.blocks);
    recordio::writeValue(os, type);
    recordio::writeValue(os, static_cast<std::uint32_t>(q.blocks.size()));
    for (const auto& block : q.blocks) block->serializeTo(os);
}

Query deserializeQueryFrom(std::istream& is) {
    const auto tag = recordio::readValue<std::uint8_t>(is, "query record tag");
    if (tag == kMatrixModeTag) return deserializeMatrixModeQueryFrom(is);
    if (tag == kSeededQueryTag) return deserializeSeededQueryFrom(is);
    if (tag != kBlockModeTag) throw InvalidInputError("Unknown query record tag ", int(tag));
    const auto type = recordio::readValue<std::uint8_t>(is, "query record data type");
    const auto count = recordio::readValue<std::uint32_t>(is, "query record block count");
    // The data-type byte is cast without a range check; a value matching no enumerator leaves the
    // switch and reaches the final NotSupportedError.
    switch (static_cast<DataType>(type)) {
    case DataType::PLAIN: return Query{readBlocks<DataType::PLAIN>(is, count)};
    case DataType::CIPHER: return Query{readBlocks<DataType::CIPHER>(is, count)};
    case DataType::SERIALIZED: throw NotSupportedError("To be updated after shared-a feature done");
    }
    throw NotSupportedError("Invalid type for query deserialization");
}

} // namespace zok::detail::utils
