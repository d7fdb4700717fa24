// Search-result records.
#include "SeedObjects.hpp"

#include "decrypt/ResultFixture.hpp"
#include "query/QueryImpl.hpp"

#include <zok/SearchResult.hpp>

namespace zok::fuzz {
namespace {

Bytes writeBack(const SearchResult& result) {
    return writtenBy([&](std::ostream& out) { SearchResult::serializeTo(result, out); });
}

Bytes readAndWrite(const Bytes& bytes) {
    auto in = inputOf(bytes);
    const SearchResult result = SearchResult::deserializeFrom(in);
    result.getItemCount();
    return writeBack(result);
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

// Results whose ring ciphertexts are encrypted query blocks, at both levels and
// with one and several ciphertexts.
std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    for (const Query& query : seedQueries()) {
        const auto& blocks = getImpl(query)->blocks;
        if (blocks.front()->getDataType() != DataType::CIPHER) continue;
        out.push_back(writeBack(test::resultOf({blocks.front()}, 1)));
        if (blocks.size() > 1)
            out.push_back(writeBack(test::resultOf(blocks, static_cast<uint32_t>(blocks.size() * 4096 - 5))));
    }
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(result_stream, seeds, run);
} // namespace zok::fuzz
