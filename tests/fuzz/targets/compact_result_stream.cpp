// Compact search-result records (form 2): header checks, residues of a' below q', zero
// padding bits, and lengths announced against the input.
#include "SeedObjects.hpp"

#include "decrypt/ResultFixture.hpp"
#include "eval/ScoreCompactor.hpp"
#include "query/QueryImpl.hpp"

#include <zok/SearchResult.hpp>

namespace zok::fuzz {
namespace {

bool run(const Bytes& input) { return readWriteRead(input, resultReadAndWrite); }

// Level-0 encrypted blocks as results of one and several ciphertexts, compacted at a coarse
// and a fine modulus, at rank 32 and 4096.
std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    for (const Query& query : seedQueries()) {
        const auto& blocks = getImpl(query)->blocks;
        if (blocks.front()->getDataType() != DataType::CIPHER || blocks.front()->level != 0) continue;
        const auto count = static_cast<uint32_t>(blocks.size() * 4096 - 5);
        const SearchResult full = test::resultOf(blocks, count);
        auto& ip = *getImpl(full)->payload->ip;
        for (const auto& [rank, bits] : {std::pair<uint64_t, eval::detail::CompactBits>{32, {20, 3}},
                                         std::pair<uint64_t, eval::detail::CompactBits>{4096, {41, 0}}}) {
            ip.rank = rank;
            auto payload = std::make_shared<detail::IPSearchResult>();
            payload->compact = std::make_shared<const detail::CompactScores>(
                eval::detail::compactScores(*fuzzContextImpl(), ip, bits, 1));
            out.push_back(writtenResult(
                SearchResult(std::make_shared<detail::SearchResult>(detail::SearchResult{count, payload}))));
        }
    }
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(compact_result_stream, seeds, run);
} // namespace zok::fuzz
