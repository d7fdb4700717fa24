// Search-result records.
#include "SeedObjects.hpp"

#include "decrypt/ResultFixture.hpp"
#include "query/QueryImpl.hpp"

#include <zok/SearchResult.hpp>

namespace zok::fuzz {
namespace {

bool run(const Bytes& input) { return readWriteRead(input, resultReadAndWrite); }

// Results whose ring ciphertexts are encrypted query blocks, at both levels and
// with one and several ciphertexts.
std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    for (const Query& query : seedQueries()) {
        const auto& blocks = getImpl(query)->blocks;
        if (blocks.front()->getDataType() != DataType::CIPHER) continue;
        out.push_back(writtenResult(test::resultOf({blocks.front()}, 1)));
        if (blocks.size() > 1)
            out.push_back(writtenResult(test::resultOf(blocks, static_cast<uint32_t>(blocks.size() * 4096 - 5))));
    }
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(result_stream, seeds, run);
} // namespace zok::fuzz
