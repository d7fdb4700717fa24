// Query records.
#include "SeedObjects.hpp"

namespace zok::fuzz {
namespace {

bool run(const Bytes& input) { return readWriteRead(input, queryReadAndWrite); }

std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    // One seed per shared seed query, each written by writtenQuery.
    for (const Query& query : seedQueries()) out.push_back(writtenQuery(query));
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(query_stream, seeds, run);
} // namespace zok::fuzz
