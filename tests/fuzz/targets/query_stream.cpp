// Query records.
#include "SeedObjects.hpp"

namespace zok::fuzz {
namespace {

Bytes writeBack(const Query& query) {
    return writtenBy([&](std::ostream& out) { Query::serializeTo(query, out); });
}

// An accepted query answers for each of its blocks.
Bytes readAndWrite(const Bytes& bytes) {
    auto in = inputOf(bytes);
    const Query query = Query::deserializeFrom(in);
    for (unsigned long i = 0; i < query.size(); ++i) query.getSingleQuery(i).getItemCount();
    return writeBack(query);
}

bool run(const Bytes& input) { return readWriteRead(input, readAndWrite); }

std::vector<Bytes> seeds() {
    std::vector<Bytes> out;
    for (const Query& query : seedQueries()) out.push_back(writeBack(query));
    return out;
}

} // namespace
ZOK_FUZZ_TARGET(query_stream, seeds, run);
} // namespace zok::fuzz
